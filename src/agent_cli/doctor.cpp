#include "agent_cli/doctor.h"

#include <nlohmann/json.hpp>

#include "agent_cli/discovery.h"
#include "agent_cli/debug.h"
#include "agent_cli/probes.h"
#include "agent_cli/codex_launch.h"
#include "agent_cli/codex_launch_profile.h"
#include "core/json_util.h"
#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"
#include "types/app_settings.h"

namespace tolvex::agent_cli {

using nlohmann::json;

namespace {

// The members both reports share.
json base_report(const std::optional<std::string>& bin, const std::optional<std::string>& path_env,
                 const json& debug, const CodexLaunchContext& context, const NodeRuntimeProbe& node) {
  return json{{"codexBin", json_util::text_or_null(bin)},
              {"path", json_util::text_or_null(path_env)},
              {"nodeOk", node.ok},
              {"nodeVersion", json_util::text_or_null(node.version)},
              {"nodeDetails", json_util::text_or_null(node.details)},
              {"resolvedBinaryPath", context.resolved_bin},
              {"wrapperKind", context.wrapper_kind},
              {"pathEnvUsed", json_util::text_or_null(context.path_env)},
              {"proxyEnvSnapshot", debug.value("proxyEnvSnapshot", json(nullptr))},
              {"proxyDiagnosis", debug.value("proxyDiagnosis", json(nullptr))},
              {"debug", debug}};
}

json network_diagnosis(const json& details, const json& proxy_diagnosis) {
  std::optional<std::string> text;
  if (details.is_string()) text = details.get<std::string>();
  return json{{"category", classify_endpoint_failure(text)}, {"proxy", proxy_diagnosis}};
}

}  // namespace

NodeRuntimeProbe probe_node_runtime(const std::optional<std::string>& path_env) {
  auto environment = env::snapshot();
  if (path_env) environment["PATH"] = *path_env;
  if (!process::find_executable("node", environment)) return {.details = "Node not found on PATH."};
  auto deadline = core::Deadline::after(kCliProbeTimeout.get());
  auto out = process::run({.argv = {"node", "--version"}, .env = std::move(environment), .output_cap = 64 * 1024},
                          deadline);
  if (!out) {
    if (deadline.expired()) return {.details = "Timed out while checking Node."};
    return {.details = out.error()};
  }
  auto stdout_text = std::string(unicode::trim(unicode::to_valid_utf8(out->stdout_text)));
  if (!out->status.success()) {
    auto stderr_text = std::string(unicode::trim(unicode::to_valid_utf8(out->stderr_text)));
    if (!stderr_text.empty()) return {.details = stderr_text};
    if (!stdout_text.empty()) return {.details = stdout_text};
    return {.details = "Node failed to start."};
  }
  if (stdout_text.empty()) return {};
  return {.ok = true, .version = stdout_text};
}

json run_codex_doctor_with_settings(const std::optional<std::string>& codex_bin,
                                    const std::optional<std::string>& codex_args, const types::AppSettings& settings) {
  auto profile = agent_cli::resolve_global_codex_launch_profile(codex_bin, codex_args, settings);
  auto path_env = build_codex_path_env(profile.codex_bin);
  auto debug = get_cli_debug_info(profile.codex_bin);
  auto installation = check_codex_installation(profile.codex_bin);
  auto context = resolve_codex_launch_context(profile.codex_bin);

  std::optional<std::string> version = installation ? *installation : std::nullopt;
  std::optional<CodexAppServerProbeStatus> probe;
  if (version) probe = probe_codex_app_server(profile.codex_bin, profile.codex_args);
  auto node = probe_node_runtime(path_env);

  json details = nullptr;
  if (!installation) {
    details = installation.error();
  } else if (probe && !probe->succeeded) {
    details = probe->details.value_or("Failed to run `codex app-server --help`.");
  }
  bool app_server_ok = probe && probe->succeeded;

  json report = base_report(profile.codex_bin, path_env, debug, context, node);
  report["ok"] = version.has_value() && app_server_ok;
  report["version"] = json_util::text_or_null(version);
  report["appServerOk"] = app_server_ok;
  report["details"] = details;
  report["appServerProbeStatus"] = probe ? json(probe->status) : json(nullptr);
  report["fallbackRetried"] = probe && probe->fallback_retried;
  report["environmentDiagnosis"] = build_engine_environment_diagnosis("codex", profile.codex_bin, debug);
  report["networkDiagnosis"] = app_server_ok ? json(nullptr) : network_diagnosis(details, report["proxyDiagnosis"]);
  return report;
}

json run_claude_doctor_with_settings(const std::optional<std::string>& claude_bin, const types::AppSettings& settings) {
  auto blank = [](const std::optional<std::string>& s) { return !s || unicode::trim(*s).empty(); };
  std::optional<std::string> configured = blank(claude_bin) ? settings.claude_bin : claude_bin;
  std::string binary = blank(configured) ? std::string("claude") : *configured;

  auto path_env = build_codex_path_env(binary);
  auto debug = get_cli_debug_info(binary);
  auto check = check_cli_binary(binary, path_env);
  auto context = resolve_codex_launch_context(binary);
  auto node = probe_node_runtime(path_env);

  json version = nullptr, details = nullptr;
  bool fallback_retried = false;
  if (!check) {
    details = check.error();
  } else if (*check) {
    version = **check;
  } else {
    version = "unknown";
    fallback_retried = true;
  }

  json report = base_report(configured, path_env, debug, context, node);
  report["ok"] = !version.is_null();
  report["version"] = version;
  report["appServerOk"] = false;
  report["details"] = details;
  report["appServerProbeStatus"] = nullptr;
  report["fallbackRetried"] = fallback_retried;
  report["environmentDiagnosis"] = build_engine_environment_diagnosis("claude", binary, debug);
  report["networkDiagnosis"] = version.is_null() ? network_diagnosis(details, report["proxyDiagnosis"]) : json(nullptr);
  return report;
}

}  // namespace tolvex::agent_cli
