/*
 * Cleans the Gemini settings on their way into and out of the store, and checks whether the Gemini
 * CLI, Node.js and npm can be started. Names and auth mode are normalised in both directions, so a
 * stored section that was not written through apply_gemini_settings still reads in a usable form.
 * The preflight runs one probe per program and turns each outcome into a check, so a missing
 * program shows up as a failed entry and not as an error of the whole call.
 */
#include "vendors/gemini_settings.h"

#include <array>
#include <cerrno>

#include "agent_cli/discovery.h"
#include "agent_cli/node_runtime.h"
#include "core/process.h"
#include "core/unicode.h"

namespace tolvex::vendors::commands {

namespace {

// Entries must be lower case, because they are compared with a lower-cased input.
constexpr std::array<std::string_view, 6> kAuthModes = {"login_google",          "gemini_api_key",
                                                        "vertex_adc",            "vertex_service_account",
                                                        "vertex_api_key",        "custom"};

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// Program output can hold any bytes, so it is made valid UTF-8 before it is trimmed and put into a
// message.
std::string decoded(std::string_view bytes) { return trimmed(unicode::to_valid_utf8(bytes)); }

}  // namespace

// Case and outer blanks do not matter: " Gemini_API_Key " gives "gemini_api_key". Unknown or empty
// text falls back to "login_google" without an error.
std::string normalize_gemini_auth_mode(std::string_view mode) {
  std::string lower = unicode::to_lower(unicode::trim(mode));
  for (auto m : kAuthModes)
    if (m == lower) return lower;
  return "login_google";
}

std::map<std::string, std::string> sanitize_env_map(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : env) {  // byte order: a later name that trims the same wins
    std::string key = trimmed(name);
    if (key.empty()) continue;
    // For "A" = " 1 " and "A " = "2" the result is the single entry A = "2". An empty value is
    // kept; only an empty name drops the entry.
    out[key] = trimmed(value);
  }
  return out;
}

GeminiVendorSettings gemini_settings_from(const GeminiSection& section) {
  GeminiVendorSettings out{.enabled = section.enabled};
  for (const auto& [name, value] : section.env) {
    std::string key = trimmed(name);
    // Only names are trimmed on reading; values go out as stored.
    if (!key.empty()) out.env[key] = value;
  }
  out.auth_mode = section.auth_mode ? normalize_gemini_auth_mode(*section.auth_mode) : "login_google";
  return out;
}

void apply_gemini_settings(GeminiSection& section, const GeminiVendorSettings& settings) {
  section.enabled = settings.enabled;
  section.env = sanitize_env_map(settings.env);
  section.auth_mode = normalize_gemini_auth_mode(settings.auth_mode);
}

// Tries the names in order and returns the text of the first that exits successfully. Each name
// gets its own time limit, so three hanging names take three times the limit.
Result<std::string> run_preflight_probe(const std::vector<std::string>& names, const std::vector<std::string>& args) {
  auto env = env::snapshot();
  auto path = agent_cli::build_codex_path_env(std::nullopt);
  if (path) env["PATH"] = *path;
  // A version probe needs no second start of the CLI with a larger heap.
  env["GEMINI_CLI_NO_RELAUNCH"] = "true";
  // The failure of a name that ran outweighs a later name that is not there
  // at all ("gemini" failing, then no "gemini.cmd" or "gemini.exe" on Linux),
  // which would otherwise hide why the program failed.
  std::optional<std::string> last, last_ran;
  for (const auto& name : names) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    auto output = process::run({.argv = std::move(argv), .env = env, .output_cap = 1024 * 1024},
                               core::Deadline::after(kPreflightProbeTimeout.get()));
    if (!output) {
      // A timeout keeps its own message, while other start failures get the program name in front.
      last = output.error().kind() == ErrorKind::TimedOut ? output.error() : name + " execution failed: " + output.error();
      if (output.error().os_errno() != ENOENT) last_ran = last;
      continue;
    }
    if (output->status.success()) {
      // Standard output is preferred, then standard error. A program that succeeds silently still
      // passes, with "ok" as its text.
      if (auto text = decoded(output->stdout_text); !text.empty()) return text;
      if (auto text = decoded(output->stderr_text); !text.empty()) return text;
      return std::string("ok");
    }
    std::string detail = decoded(output->stderr_text);
    if (detail.empty()) detail = decoded(output->stdout_text);
    // A stack trace of a Node.js too old for the program says so instead.
    if (auto too_old = agent_cli::node_too_old_message(
            name, name, decoded(output->stderr_text) + "\n" + decoded(output->stdout_text), path))
      detail = *too_old;
    if (!detail.empty()) {
      last = name + " failed: " + detail;
    } else {
      const auto& st = output->status;
      // A nonzero signal takes precedence over the exit code. Exit code 3 without output reads
      // "gemini exited with status exit status: 3".
      last = name + " exited with status " +
             (st.signal ? "signal: " + std::to_string(st.signal) : "exit status: " + std::to_string(st.code));
    }
    last_ran = last;
  }
  if (last_ran) return std::unexpected(*last_ran);
  // The fallback text is reached only with an empty list of names, since each failed attempt sets
  // last.
  return std::unexpected(last.value_or("command probe failed"));
}

GeminiVendorPreflightCheck build_preflight_check(std::string id, std::string label, const Result<std::string>& outcome) {
  // The message holds the program's output on a pass and the error text on a failure.
  return {std::move(id), std::move(label), outcome ? "pass" : "fail", outcome ? *outcome : outcome.error()};
}

GeminiVendorPreflightResult run_gemini_preflight() {
  GeminiVendorPreflightResult out;
  // The probes run one after another, and a failed one does not keep the next from running.
  out.checks.push_back(build_preflight_check("gemini_version", "Gemini CLI",
                                             run_preflight_probe({"gemini", "gemini.cmd", "gemini.exe"}, {"--version"})));
  out.checks.push_back(build_preflight_check("node", "Node.js", run_preflight_probe({"node", "node.exe"}, {"--version"})));
  out.checks.push_back(build_preflight_check("npm", "npm", run_preflight_probe({"npm", "npm.cmd", "npm.exe"}, {"--version"})));
  return out;
}

}  // namespace tolvex::vendors::commands

using namespace tolvex::types;
namespace vc = tolvex::vendors::commands;

const RecordSchema& RecordTraits<vc::GeminiVendorSettings>::schema() {
  using R = vc::GeminiVendorSettings;
  // The strings are the JSON keys; auth_mode travels as "authMode".
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiVendorSettings",
      {field<&R::enabled>("enabled"), field<&R::env>("env"), field<&R::auth_mode>("authMode")});
  return schema;
}

const RecordSchema& RecordTraits<vc::GeminiVendorPreflightCheck>::schema() {
  using R = vc::GeminiVendorPreflightCheck;
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiVendorPreflightCheck", {field<&R::id>("id"), field<&R::label>("label"), field<&R::status>("status"),
                                     field<&R::message>("message")});
  return schema;
}

const RecordSchema& RecordTraits<vc::GeminiVendorPreflightResult>::schema() {
  using R = vc::GeminiVendorPreflightResult;
  static const RecordSchema schema =
      make_record_schema<R>("GeminiVendorPreflightResult", {field<&R::checks>("checks")});
  return schema;
}
