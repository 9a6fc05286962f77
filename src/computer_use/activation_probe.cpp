/*
 * Checks whether the Computer Use helper can be launched and reports the outcome as one
 * serialisable result. run_computer_use_activation_probe detects the bridge status, turns away
 * disabled, concurrent and ineligible requests, and then probes the helper. The probe either
 * checks a launch contract without starting anything or runs the helper with --help under a time
 * limit. After a success the verification goes into the session's slot and detection runs again;
 * because detect() reads that slot, the second status shows what the verification changed and
 * decides the outcome.
 */
#include "computer_use/activation_probe.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/executor.h"
#include "core/process.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace cu = tolvex::computer_use;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseActivationResult>::schema() {
  using R = cu::ComputerUseActivationResult;
  // Built once, on first use. The strings are the JSON keys, so renaming a member leaves the
  // serialised form as it is.
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseActivationResult",
      {field<&R::outcome>("outcome"), field<&R::failure_kind>("failureKind"),
       field<&R::bridge_status>("bridgeStatus"), field<&R::duration_ms>("durationMs"),
       field<&R::diagnostic_message>("diagnosticMessage"), field<&R::stderr_snippet>("stderrSnippet"),
       field<&R::exit_code>("exitCode")});
  return schema;
}

namespace tolvex::computer_use {

namespace fs = std::filesystem;
using ProbeOutcome = ComputerUseActivationOutcome;
using ProbeFailure = ComputerUseActivationFailureKind;
using ProbeAvailability = ComputerUseAvailabilityStatus;

namespace {

// The duration is zero because a refusal is made before any probe has started.
ComputerUseActivationResult refusal(const ComputerUseBridgeStatus& status, ProbeFailure kind, std::string message) {
  return ComputerUseActivationResult{.outcome = ProbeOutcome::Failed,
                                     .failure_kind = kind,
                                     .bridge_status = status,
                                     .duration_ms = 0,
                                     .diagnostic_message = std::move(message)};
}

// Other blocking reasons may stand beside HelperBridgeUnverified. They don't prevent the probe;
// they surface afterwards, when the refreshed status is still Blocked.
bool eligible(const ComputerUseBridgeStatus& s) {
  return s.activation_enabled && s.platform == "macos" && s.status == ProbeAvailability::Blocked && s.plugin_detected &&
         s.plugin_enabled && s.helper_path && s.has_reason(ComputerUseBlockedReason::HelperBridgeUnverified);
}

long long probe_timeout_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(kHelperProbeTimeout.get()).count();
}

}  // namespace

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  // The steady clock doesn't go backwards, so the difference is not negative and the cast to
  // unsigned holds.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

Result<ComputerUseActivationContext> ComputerUseSession::detect(std::string_view join_text) const {
  // Both the slot and backend_mode may be unset here: detection then runs without an earlier
  // verification and in local mode.
  auto previous = slot ? slot->get() : std::nullopt;
  auto mode = backend_mode ? backend_mode() : types::BackendMode::Local;
  // The lambda captures locals by reference, which relies on run_blocking finishing it before
  // returning.
  auto found = core::run_blocking([&]() -> Result<ComputerUseActivationContext> {
    return resolve_activation_context(platform, previous, mode, continuity_path);
  });
  // The prefix tells the preflight detection from the refresh in the error text.
  if (!found) return Err(fmt::format("{}: {}", join_text, std::string(found.error())));
  return found;
}

// Explains a status for which no probe is run. The order matters: Blocked without
// HelperBridgeUnverified means the bridge itself is no longer what blocks, so it must be told
// apart before the general case at the end.
ComputerUseActivationResult build_non_executable_activation_result(const ComputerUseBridgeStatus& status) {
  ComputerUseActivationResult result{.bridge_status = status};
  if (status.status == ProbeAvailability::Ready) {
    result.outcome = ProbeOutcome::Verified;
    result.diagnostic_message = "Computer Use helper bridge is already verified in this app session.";
  } else if (status.status == ProbeAvailability::Blocked &&
             !status.has_reason(ComputerUseBlockedReason::HelperBridgeUnverified)) {
    result.outcome = ProbeOutcome::Blocked;
    result.failure_kind = ProbeFailure::RemainingBlockers;
    result.diagnostic_message =
        "Computer Use helper bridge is already verified, but remaining blockers still need manual resolution.";
  } else if (status.status == ProbeAvailability::Unsupported) {
    result.failure_kind = ProbeFailure::UnsupportedPlatform;
    result.diagnostic_message = "Computer Use activation probe is only available on macOS.";
  } else {
    // Also reached by a Blocked status that still has HelperBridgeUnverified but fails another
    // condition of eligible(), such as a plugin that is not enabled.
    result.failure_kind = ProbeFailure::IneligibleHost;
    result.diagnostic_message =
        "Computer Use activation probe is only available after Codex App, plugin, and helper detection all succeed.";
  }
  return result;
}

std::optional<ComputerUseHelperLaunchSpec> resolve_helper_probe_launch_spec(
    const std::optional<std::string>& descriptor_path, const std::string& helper_path) {
  if (descriptor_path) {
    // A descriptor that doesn't parse is not an error; the launch falls back to the bare helper
    // path.
    if (auto descriptor = parse_helper_descriptor(*descriptor_path))
      return ComputerUseHelperLaunchSpec{.command = descriptor->command,
                                         .args = descriptor->args,
                                         .cwd = descriptor->cwd};
  }
  fs::path helper(helper_path);
  // The parent folder becomes the working directory, so a path without one can't be launched:
  // "/opt/x/helper" runs in "/opt/x", plain "helper" gives nothing.
  if (helper.parent_path().empty()) return std::nullopt;
  return ComputerUseHelperLaunchSpec{.command = helper, .args = {}, .cwd = helper.parent_path()};
}

bool should_use_diagnostics_only_probe(const HostPlatform& platform, const fs::path& command) {
  auto text = unicode::to_valid_utf8(command.native());
  if (text.find(".app/Contents/MacOS/") == std::string::npos) return false;
  // Commands in the Codex CLI cache are let through here because run_helper_bridge_probe has its
  // own contract check for them, which doesn't launch them either.
  if (path_looks_like_codex_cli_computer_use_cache(command)) return false;
  auto host = platform.executable_path();
  // An unknown host path counts as being outside Codex.app, so the helper is then not launched
  // directly.
  return !host || unicode::to_valid_utf8(host->native()).find("/Codex.app/") == std::string::npos;
}

bool launch_spec_looks_like_codex_cli_plugin_contract(const ComputerUseHelperLaunchSpec& spec) {
  // Either path is enough, so a command elsewhere still counts when its working directory lies in
  // the cache.
  return path_looks_like_codex_cli_computer_use_cache(spec.command) ||
         path_looks_like_codex_cli_computer_use_cache(spec.cwd);
}

// Goes from the cheapest check to the real launch: resolve the launch spec, rule out nested app
// bundles, check the Codex CLI contract, and only then start a process. The first two can only end
// in failure, the third ends in either result, and a helper that passes by all of them is run.
ComputerUseHelperProbeExecution run_helper_bridge_probe(const HostPlatform& platform,
                                                        const std::optional<std::string>& descriptor_path,
                                                        const std::string& helper_path) {
  auto start = std::chrono::steady_clock::now();
  // Measures the duration when it is called, so each failure reports the time spent up to that
  // point.
  auto fail = [&](ProbeFailure kind, std::string message, std::optional<std::string> detail = std::nullopt,
                  std::optional<std::int32_t> code = std::nullopt) {
    return ComputerUseHelperProbeExecution{.message = std::move(message),
                                           .detail = std::move(detail),
                                           .exit_code = code,
                                           .duration_ms = elapsed_ms(start),
                                           .success = false,
                                           .failure_kind = kind};
  };
  auto spec = resolve_helper_probe_launch_spec(descriptor_path, helper_path);
  if (!spec)
    return fail(ProbeFailure::IneligibleHost,
                "Computer Use helper descriptor could not be resolved into a launch contract.");
  auto command = unicode::to_valid_utf8(spec->command.native());
  if (should_use_diagnostics_only_probe(platform, spec->command))
    return fail(ProbeFailure::HostIncompatible,
                "Computer Use helper is packaged as a nested app-bundle CLI. This host now uses diagnostics-only "
                "fallback instead of direct exec because macOS can reject that launch path outside the official "
                "Codex parent contract.",
                fmt::format("Skipped direct helper launch for {} {}", command, fmt::join(spec->args, " ")));
  if (launch_spec_looks_like_codex_cli_plugin_contract(*spec)) {
    std::error_code ec;
    // With ec, a path that can't be examined counts as not a file instead of throwing.
    if (!fs::is_regular_file(spec->command, ec))
      return fail(ProbeFailure::LaunchFailed, "Codex CLI Computer Use helper path is not a file.");
    if (std::ranges::find(spec->args, "mcp") == spec->args.end())
      return fail(ProbeFailure::IneligibleHost, "Codex CLI Computer Use descriptor is missing the expected mcp argument.");
    // No exit code is given, since no process ran.
    return ComputerUseHelperProbeExecution{
        .message = "Codex CLI Computer Use plugin cache launch contract verified. tolvex did not direct-exec the "
                   "helper; Codex CLI remains the supported parent.",
        .duration_ms = elapsed_ms(start),
        .success = true};
  }

  std::vector<std::string> argv{command};
  argv.insert(argv.end(), spec->args.begin(), spec->args.end());
  // The flag goes after the descriptor's own arguments: with args {"serve"} the helper is run as
  // "<command> serve --help".
  argv.emplace_back("--help");
  auto ran = process::run(process::RunOptions{.argv = std::move(argv), .cwd = spec->cwd.native()},
                          core::Deadline::after(kHelperProbeTimeout.get()));
  if (!ran) {
    const auto& error = ran.error();
    // The error kind separates three cases: out of time, an operating system error, reported as a
    // failed start, and anything else, reported as a failure while waiting. The last two share
    // LaunchFailed and differ only in their text.
    if (error.kind() == ErrorKind::TimedOut)
      return fail(ProbeFailure::Timeout,
                  fmt::format("Computer Use helper probe did not finish within {}ms.", probe_timeout_ms()));
    if (error.kind() == ErrorKind::Os)
      return fail(ProbeFailure::LaunchFailed,
                  fmt::format("Failed to start the official Computer Use helper probe: {}", std::string(error)));
    return fail(ProbeFailure::LaunchFailed,
                fmt::format("Computer Use helper probe started but failed while waiting for output: {}",
                            std::string(error)));
  }
  auto out = output_snippet(unicode::to_valid_utf8(ran->stdout_text));
  auto err = output_snippet(unicode::to_valid_utf8(ran->stderr_text));
  if (ran->status.success()) {
    auto ms = elapsed_ms(start);
    // On success a stdout sample goes into the message, and stderr travels separately as the
    // detail.
    auto message = out ? fmt::format("Computer Use helper accepted '--help' within {}ms. Sample output: {}", ms, *out)
                       : fmt::format("Computer Use helper accepted '--help' within {}ms.", ms);
    return ComputerUseHelperProbeExecution{
        .message = std::move(message), .detail = err, .exit_code = 0, .duration_ms = ms, .success = true};
  }
  // A process ended by a signal has no exit code: exit 2 gives "status 2" and code 2, while signal
  // 9 gives "status -1" and an empty code.
  bool signalled = ran->status.signal != 0;
  std::optional<std::int32_t> code;
  if (!signalled) code = ran->status.code;
  // The detail prefers stderr and falls back to stdout when there is no stderr snippet.
  return fail(ProbeFailure::NonZeroExit,
              fmt::format("Computer Use helper probe exited with non-zero status {}.", signalled ? -1 : ran->status.code),
              err ? err : out, code);
}

// Needs a session with run_lock and slot set, although detect() alone can do without a slot.
// Detection comes first because every refusal carries the current bridge status.
Result<ComputerUseActivationResult> run_computer_use_activation_probe(const ComputerUseSession& session) {
  auto preflight = TRY(session.detect("failed to join computer use activation preflight task"));
  const auto& status = preflight.status;
  if (!computer_use_activation_enabled())
    return refusal(status, ProbeFailure::ActivationDisabled, "Computer Use activation lane is disabled by host flag.");
  // A second caller is turned away at once instead of waiting. The permit stays in scope to the
  // end of the function, so it spans the probe, the slot update and the second detection.
  auto permit = session.run_lock->try_take();
  if (!permit)
    return refusal(status, ProbeFailure::AlreadyRunning, "A Computer Use activation probe is already running.");
  if (!eligible(status)) return build_non_executable_activation_result(status);
  // Taken from the preflight snapshot, so the verification stored later describes the very helper
  // that was probed.
  auto candidate = ComputerUseActivationVerification::from_snapshot(preflight.snapshot);
  if (!candidate)
    return refusal(status, ProbeFailure::IneligibleHost,
                   "Computer Use helper path is missing, so the activation probe cannot start.");

  auto probe = run_helper_bridge_probe(session.platform, preflight.snapshot.helper_descriptor_path,
                                       candidate->helper_path);
  ComputerUseActivationResult result{.bridge_status = status,
                                     .duration_ms = probe.duration_ms,
                                     .diagnostic_message = probe.message,
                                     .stderr_snippet = probe.detail,
                                     .exit_code = probe.exit_code};
  // A failed probe returns before the slot is touched and keeps the preflight status.
  if (!probe.success) {
    result.outcome = ProbeOutcome::Failed;
    result.failure_kind = probe.failure_kind;
    return result;
  }
  // Must come before the second detection, which would otherwise resolve the status without the
  // new verification. If that detection fails, the caller gets an error but the verification stays
  // stored.
  session.slot->with([&](std::optional<ComputerUseActivationVerification>& slot) { slot = candidate; });
  auto refreshed = TRY(session.detect("failed to join computer use activation refresh task"));
  result.bridge_status = refreshed.status;
  switch (refreshed.status.status) {
    case ProbeAvailability::Ready:
      result.outcome = ProbeOutcome::Verified;
      break;
    // The helper passed but something else still blocks, so the probe's message is kept and
    // extended rather than replaced.
    case ProbeAvailability::Blocked:
      result.outcome = ProbeOutcome::Blocked;
      result.failure_kind = ProbeFailure::RemainingBlockers;
      result.diagnostic_message =
          probe.message + " Remaining permissions or approvals still require manual confirmation.";
      break;
    // Any other status after a successful probe is reported as a failure, even though the probe
    // itself passed.
    default:
      result.outcome = ProbeOutcome::Failed;
      result.failure_kind = ProbeFailure::Unknown;
      result.diagnostic_message =
          "Computer Use probe completed, but the bridge status did not converge to a usable state.";
  }
  return result;
}

}  // namespace tolvex::computer_use
