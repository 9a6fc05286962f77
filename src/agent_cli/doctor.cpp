/*
 * Runs the checks behind the two doctor reports one after another and folds their outcomes into
 * one flat record. Each doctor first settles which binary to test and derives the child's PATH
 * from it, then gathers debug facts, a check of the program, its launch context and a Node probe.
 * base_report fills the members common to both reports, and the doctor adds its verdict, version
 * and diagnoses afterwards. A failed check becomes text in `details` and does not keep the Node
 * probe from running. The schemas at the end tie the members to their JSON names.
 */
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
DoctorReport base_report(const std::optional<std::string>& bin, const std::optional<std::string>& path_env,
                         const json& debug, const CodexLaunchContext& context, const NodeRuntimeProbe& node) {
  // `debug` has to be a JSON object, since nlohmann's value() throws on any other type; a key that
  // is absent becomes null. Members not named here keep their defaults, so ok, version, details
  // and the diagnoses are left for the caller to set.
  return DoctorReport{.codex_bin = bin,
                      .debug = debug,
                      .node_details = node.details,
                      .node_ok = node.ok,
                      .node_version = node.version,
                      .path = path_env,
                      .path_env_used = context.path_env,
                      .proxy_diagnosis = debug.value("proxyDiagnosis", json(nullptr)),
                      .proxy_env_snapshot = debug.value("proxyEnvSnapshot", json(nullptr)),
                      .resolved_binary_path = context.resolved_bin,
                      .wrapper_kind = context.wrapper_kind};
}

NetworkDiagnosis network_diagnosis(const std::optional<std::string>& details, const json& proxy_diagnosis) {
  return NetworkDiagnosis{.category = classify_endpoint_failure(details), .proxy = proxy_diagnosis};
}

}  // namespace

NodeRuntimeProbe probe_node_runtime(const std::optional<std::string>& path_env) {
  auto environment = env::snapshot();
  if (path_env) environment["PATH"] = *path_env;
  // Looked up in the same environment the child will get, so that a missing Node has its own
  // message and is not reported as a general start error.
  if (!process::find_executable("node", environment)) return {.details = "Node not found on PATH."};
  auto deadline = core::Deadline::after(kCliProbeTimeout.get());
  auto out = process::run({.argv = {"node", "--version"}, .env = std::move(environment), .output_cap = 64 * 1024},
                          deadline);
  // A timeout and a failed start both arrive as an error; the deadline, kept in a variable of its
  // own, tells them apart.
  if (!out) {
    if (deadline.expired()) return {.details = "Timed out while checking Node."};
    return {.details = out.error()};
  }
  auto stdout_text = std::string(unicode::trim(unicode::to_valid_utf8(out->stdout_text)));
  if (!out->status.success()) {
    auto stderr_text = std::string(unicode::trim(unicode::to_valid_utf8(out->stderr_text)));
    // Standard error is the likelier place for the reason, so it wins over standard output; the
    // fixed text is used only when both are blank.
    if (!stderr_text.empty()) return {.details = stderr_text};
    if (!stdout_text.empty()) return {.details = stdout_text};
    return {.details = "Node failed to start."};
  }
  // A zero exit with nothing printed is not counted as a working Node: ok stays false, with
  // neither version nor details.
  if (stdout_text.empty()) return {};
  return {.ok = true, .version = stdout_text};
}

DoctorReport run_codex_doctor_with_settings(const std::optional<std::string>& codex_bin,
                                            const std::optional<std::string>& codex_args,
                                            const types::AppSettings& settings) {
  // From here on only the profile's binary and arguments are used, so that every check below looks
  // at the same program.
  auto profile = agent_cli::resolve_global_codex_launch_profile(codex_bin, codex_args, settings);
  auto path_env = build_codex_path_env(profile.codex_bin);
  auto debug = get_cli_debug_info(profile.codex_bin);
  auto installation = check_codex_installation(profile.codex_bin);
  auto context = resolve_codex_launch_context(profile.codex_bin);

  // Empty in two cases: the check failed, or the program answered without naming a version. In
  // both the app server is not probed and ok ends up false.
  std::optional<std::string> version = installation ? *installation : std::nullopt;
  std::optional<CodexAppServerProbeStatus> probe;
  if (version) probe = probe_codex_app_server(profile.codex_bin, profile.codex_args);
  auto node = probe_node_runtime(path_env);

  std::optional<std::string> details;
  // An installation error takes precedence. The probe's text can only appear when a version was
  // found, because the probe does not run otherwise.
  if (!installation) {
    details = std::string(installation.error());
  } else if (probe && !probe->succeeded) {
    details = probe->details.value_or("Failed to run `codex app-server --help`.");
  }
  bool app_server_ok = probe && probe->succeeded;

  auto report = base_report(profile.codex_bin, path_env, debug, context, node);
  report.ok = version.has_value() && app_server_ok;
  report.version = version;
  report.app_server_ok = app_server_ok;
  report.details = details;
  if (probe) report.app_server_probe_status = probe->status;
  report.fallback_retried = probe && probe->fallback_retried;
  report.environment_diagnosis = build_engine_environment_diagnosis("codex", profile.codex_bin, debug);
  // Built whenever the app server did not pass, which includes the case where it was not probed;
  // `details` may then be empty.
  if (!app_server_ok) report.network_diagnosis = network_diagnosis(details, report.proxy_diagnosis);
  return report;
}

DoctorReport run_claude_doctor_with_settings(const std::optional<std::string>& claude_bin,
                                             const types::AppSettings& settings) {
  auto blank = [](const std::optional<std::string>& s) { return !s || unicode::trim(*s).empty(); };
  // The first value that is not blank wins: the argument, then the setting, then plain "claude".
  // Blankness is judged on trimmed text, but the chosen value is passed on untrimmed.
  std::optional<std::string> configured = blank(claude_bin) ? settings.claude_bin : claude_bin;
  std::string binary = blank(configured) ? std::string("claude") : *configured;

  auto path_env = build_codex_path_env(binary);
  auto debug = get_cli_debug_info(binary);
  auto check = check_cli_binary(binary, path_env);
  auto context = resolve_codex_launch_context(binary);
  auto node = probe_node_runtime(path_env);

  std::optional<std::string> version, details;
  bool fallback_retried = false;
  // Three outcomes: an error, a version, or success without a version. The last one still has to
  // count as working, and since ok below follows from `version`, it gets the placeholder
  // "unknown".
  if (!check) {
    details = std::string(check.error());
  } else if (*check) {
    version = **check;
  } else {
    version = "unknown";
    fallback_retried = true;
  }

  // The report shows `configured`, not `binary`, so a run that fell back to plain "claude" does
  // not look as if somebody had set it.
  auto report = base_report(configured, path_env, debug, context, node);
  report.ok = version.has_value();
  report.version = version;
  report.details = details;
  report.fallback_retried = fallback_retried;
  report.environment_diagnosis = build_engine_environment_diagnosis("claude", binary, debug);
  if (!version) report.network_diagnosis = network_diagnosis(details, report.proxy_diagnosis);
  return report;
}

}  // namespace tolvex::agent_cli

namespace tolvex::types {

const RecordSchema& RecordTraits<agent_cli::NetworkDiagnosis>::schema() {
  using R = agent_cli::NetworkDiagnosis;
  static const RecordSchema schema =
      make_record_schema<R>("NetworkDiagnosis", {field<&R::category>("category"), field<&R::proxy>("proxy")});
  return schema;
}

const RecordSchema& RecordTraits<agent_cli::DoctorReport>::schema() {
  using R = agent_cli::DoctorReport;
  // Built once, on the first call, and shared from then on; C++ makes the initialization of a
  // local static thread-safe. A new report member needs a line here as well, and changing a string
  // changes the JSON name.
  static const RecordSchema schema = make_record_schema<R>(
      "DoctorReport", {
                          field<&R::app_server_ok>("appServerOk"),
                          field<&R::app_server_probe_status>("appServerProbeStatus"),
                          field<&R::codex_bin>("codexBin"),
                          field<&R::debug>("debug"),
                          field<&R::details>("details"),
                          field<&R::environment_diagnosis>("environmentDiagnosis"),
                          field<&R::fallback_retried>("fallbackRetried"),
                          field<&R::network_diagnosis>("networkDiagnosis"),
                          field<&R::node_details>("nodeDetails"),
                          field<&R::node_ok>("nodeOk"),
                          field<&R::node_version>("nodeVersion"),
                          field<&R::ok>("ok"),
                          field<&R::path>("path"),
                          field<&R::path_env_used>("pathEnvUsed"),
                          field<&R::proxy_diagnosis>("proxyDiagnosis"),
                          field<&R::proxy_env_snapshot>("proxyEnvSnapshot"),
                          field<&R::resolved_binary_path>("resolvedBinaryPath"),
                          field<&R::version>("version"),
                          field<&R::wrapper_kind>("wrapperKind"),
                      });
  return schema;
}

}  // namespace tolvex::types
