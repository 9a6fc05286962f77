/*
 * Starts agent programs with harmless flags under a time limit and turns what happens into a
 * version, an error word or a message for the user. All runs go through run_probe, which separates
 * a missing program, a failed start, a timeout and a finished run. The version and help checks
 * reduce these to short words, and check_codex_installation rewords them for a configured path.
 * The app server probe uses the launch's own argument builder and has its own texts.
 */
#include "agent_cli/probes.h"

#include "agent_cli/discovery.h"
#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"

namespace tolvex::agent_cli {

namespace {

// Exited covers every run that ended by itself, whatever its status; callers have to look at the
// exit status too.
enum class Outcome { Exited, TimedOut, NotFound, StartFailed };

struct ProbeRun {
  Outcome outcome = Outcome::Exited;
  process::Output output;
  std::string error;  // the start failure
};

ProbeRun run_probe(const CodexLaunchContext& context, std::vector<std::string> args) {
  auto environment = env::snapshot();
  if (context.path_env) environment["PATH"] = *context.path_env;
  ProbeRun run;
  // The search uses the PATH the child will get. Doing it before the start keeps "not found" apart
  // from other start failures, which callers word differently.
  if (!process::find_executable(context.resolved_bin, environment)) {
    run.outcome = Outcome::NotFound;
    return run;
  }
  args.insert(args.begin(), context.resolved_bin);
  auto deadline = core::Deadline::after(kCliProbeTimeout.get());
  auto out = process::run({.argv = std::move(args), .env = std::move(environment), .output_cap = 1024 * 1024},
                          deadline);
  if (!out) {
    // The error alone does not say whether time ran out, so the deadline is asked.
    run.outcome = deadline.expired() ? Outcome::TimedOut : Outcome::StartFailed;
    run.error = out.error();
    return run;
  }
  run.output = std::move(*out);
  run.output.stdout_text = unicode::to_valid_utf8(run.output.stdout_text);
  run.output.stderr_text = unicode::to_valid_utf8(run.output.stderr_text);
  return run;
}

// Standard error trimmed, else standard output trimmed.
std::string failure_output(const process::Output& out) {
  auto err = std::string(unicode::trim(out.stderr_text));
  return err.empty() ? std::string(unicode::trim(out.stdout_text)) : err;
}

CodexLaunchContext context_with_path(const std::string& binary, const std::optional<std::string>& path_env) {
  // The caller's PATH replaces the one the context came with, even when it is empty; the child
  // then inherits this process's PATH.
  auto context = resolve_codex_launch_context(binary);
  context.path_env = path_env;
  return context;
}

// One flag; a run that did not end by itself becomes the check's error word.
Result<process::Output> run_check(const CodexLaunchContext& context, const char* flag) {
  auto run = run_probe(context, {flag});
  // check_codex_installation compares these words literally, so a change here has to be made there
  // too.
  switch (run.outcome) {
    case Outcome::TimedOut:
      return Err("timeout");
    case Outcome::NotFound:
      return Err("not_found");
    case Outcome::StartFailed:
      return Err(run.error);
    case Outcome::Exited:
      break;
  }
  return std::move(run.output);
}

}  // namespace

Result<std::optional<std::string>> run_cli_version_check_once(const CodexLaunchContext& context) {
  auto out = TRY(run_check(context, "--version"));
  if (!out.status.success()) {
    auto text = failure_output(out);
    // The bare "failed" means that the program gave no reason; check_codex_installation has advice
    // for exactly that word, while longer texts are passed on to the user.
    return Err(text.empty() ? "failed" : "failed: " + text);
  }
  auto version = std::string(unicode::trim(out.stdout_text));
  // Success without text is not an error: the program runs, but its version is unknown.
  if (version.empty()) return std::optional<std::string>();
  return std::optional(version);
}

Status run_cli_help_check_once(const CodexLaunchContext& context) {
  auto out = TRY(run_check(context, "--help"));
  if (!out.status.success()) return Err("failed");
  return {};
}

Result<std::optional<std::string>> check_cli_binary(const std::string& binary,
                                                    const std::optional<std::string>& path_env) {
  auto context = context_with_path(binary, path_env);
  auto version = run_cli_version_check_once(context);
  if (version) return version;
  // A program may reject `--version` and still work, so a passing `--help` counts as success
  // without a version. If both fail, the first error is returned, as it says more. The two runs
  // have separate deadlines, so the wait can reach twice the timeout.
  if (run_cli_help_check_once(context)) return std::optional<std::string>();
  return version;
}

Result<std::optional<std::string>> check_codex_installation(const std::optional<std::string>& codex_bin) {
  auto path_env = build_codex_path_env(codex_bin);
  // A configured path is final: if it fails, the error names it and no other copy is tried.
  if (codex_bin && !unicode::trim(*codex_bin).empty()) {
    const std::string& path = *codex_bin;
    auto result = check_cli_binary(path, path_env);
    if (result) return result;
    const std::string& e = result.error();
    if (e == "failed")
      return Err("Codex CLI at '" + path + "' failed to start. Try running `codex --version` in Terminal.");
    if (e == "timeout")
      return Err("Timed out while checking Codex CLI at '" + path + "'. Make sure `codex --version` runs in Terminal.");
    if (e == "not_found")
      return Err("Codex CLI not found at '" + path + "'. Please check the Codex binary path is correct.");
    return Err("Codex CLI at '" + path + "' failed: " + e);
  }
  // Without a setting, the copy found by the search is tried first, then the bare name on the
  // child's PATH. Errors of both attempts are dropped in favour of the one message below.
  if (auto found = find_cli_binary("codex", std::nullopt)) {
    if (auto result = check_cli_binary(unicode::to_valid_utf8(found->native()), path_env)) return result;
  }
  if (auto result = check_cli_binary("codex", path_env)) return result;
  return Err(
      "CODEX_CLI_NOT_FOUND: Codex CLI was not found. Install Codex and make sure `codex app-server --help` works in "
      "Terminal.");
}

Status run_codex_app_server_probe_once(const CodexLaunchContext& context, const std::optional<std::string>& codex_args) {
  // Arguments that cannot be built end the probe before anything starts. `--help` goes last, after
  // the user's own arguments, so that these are tried too while the program only prints its help.
  auto args = TRY(build_codex_app_server_args(codex_args, CodexAppServerLaunchOptions{}));
  args.push_back("--help");
  auto run = run_probe(context, std::move(args));
  switch (run.outcome) {
    case Outcome::TimedOut:
      return Err("Timed out while checking `codex app-server --help`.");
    case Outcome::NotFound:
      return Err(fmt::format("failed to spawn {}: No such file or directory", context.resolved_bin));
    case Outcome::StartFailed:
      return Err(run.error);
    case Outcome::Exited:
      break;
  }
  if (!run.output.status.success()) {
    auto text = failure_output(run.output);
    return Err(text.empty() ? "`codex app-server --help` exited with a non-zero status." : text);
  }
  return {};
}

CodexAppServerProbeStatus probe_codex_app_server(const std::optional<std::string>& codex_bin,
                                                 const std::optional<std::string>& codex_args) {
  // Makes a single attempt and folds any error into the status, so the caller has no failure to
  // handle.
  auto result = run_codex_app_server_probe_once(resolve_codex_launch_context(codex_bin), codex_args);
  if (result) return {.status = "ok", .succeeded = true};
  return {.status = "failed", .details = result.error()};
}

}  // namespace tolvex::agent_cli
