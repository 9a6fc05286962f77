/*
 * Runs the activation probe on temporary file trees in which the helper is a small shell script,
 * then checks the outcome, failure kind, message and the state left in the session. The probe can
 * start the helper directly, accept a plug-in cache entry from its descriptor without starting it,
 * or refuse. Where nothing may start, the script would create a marker file, and the missing
 * marker is the proof. The session carries two things between steps: a slot with the last
 * verification and a lock that admits one probe at a time.
 */
#include <gtest/gtest.h>

#include "computer_use/activation_probe.h"
#include "computer_use/tree.h"
#include "core/env.h"
#include "core/process.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace computer_use;
using ProbeOutcome = ComputerUseActivationOutcome;
using ProbeFailure = ComputerUseActivationFailureKind;

// The app's descriptor naming a helper script outside the plug-in cache, so
// the probe starts it.
fs::path app_helper(const ComputerUseTree& t, std::string_view script, std::string command = "") {
  auto helper = t.root.path() / "helpers" / "helper.sh";
  write_file(helper, "#!/bin/sh\n" + std::string(script));
  // The script has to be executable, or the probe would fail to start it.
  fs::permissions(helper, fs::perms::owner_all);
  t.enable_plugin();
  // An empty command means the script just written; the nested case passes another path, and the
  // descriptor then names that one.
  write_file(t.bundled() / "plugins" / "computer-use" / ".mcp.json",
             ComputerUseTree::descriptor_text(command.empty() ? helper.string() : command, {"--serve"}));
  return helper;
}

bool has_unverified(const ComputerUseBridgeStatus& s) {
  return s.has_reason(ComputerUseBlockedReason::HelperBridgeUnverified);
}

TEST(ComputerUseActivationProbe, HelperThatOverrunsIsEndedWithItsChildren) {
  ComputerUseTree t;
  auto pid_file = t.root.path() / "pid";
  // The script starts a sleep in the background, records that child's pid and waits. The pid
  // checked later is therefore the child's and not the shell's, so ending only the shell would
  // leave it alive. Ten seconds is twice the probe's limit of 5000 ms.
  app_helper(t, "sleep 10 &\necho $! > '" + pid_file.string() + "'\nwait\n");
  auto session = t.session();
  auto result = run_computer_use_activation_probe(session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->outcome, ProbeOutcome::Failed);
  EXPECT_EQ(result->failure_kind, ProbeFailure::Timeout);
  EXPECT_EQ(result->diagnostic_message, "Computer Use helper probe did not finish within 5000ms.");
  auto pid = std::stoi(read_file(pid_file));
  // Polls, since the process may take a moment to disappear after it is ended.
  EXPECT_TRUE(eventually([&] { return !process::pid_alive(pid); }));
  // A failed probe stores no verification, and it gives the lock back so that another can run.
  EXPECT_FALSE(session.slot->get());
  EXPECT_FALSE(session.run_lock->held());
}

TEST(ComputerUseActivationProbe, DirectProbeResults) {
  struct Case {
    std::string script;
    ProbeOutcome outcome;
    std::optional<ProbeFailure> failure;
    std::optional<int> exit_code;
    std::optional<std::string> snippet;
    std::string message_start;
  };
  // The first script shows the command line: the descriptor's --serve followed by the probe's own
  // --help. It writes nothing to stderr, so the snippet falls back to stdout. The second is ended
  // by a signal, so there is no exit code and the message says -1. The third writes to both
  // streams: the snippet takes "warn" from stderr, while "usage" from stdout goes into the
  // message.
  std::vector<Case> cases{
      {"echo \"args: $*\"\nexit 3\n", ProbeOutcome::Failed, ProbeFailure::NonZeroExit, 3, "args: --serve --help",
       "Computer Use helper probe exited with non-zero status 3."},
      {"kill -9 $$\n", ProbeOutcome::Failed, ProbeFailure::NonZeroExit, std::nullopt, std::nullopt,
       "Computer Use helper probe exited with non-zero status -1."},
      {"echo usage\necho warn >&2\n", ProbeOutcome::Blocked, ProbeFailure::RemainingBlockers, 0, "warn",
       "Computer Use helper accepted '--help' within "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ComputerUseTree t;
    app_helper(t, c.script);
    auto session = t.session();
    auto result = run_computer_use_activation_probe(session);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->outcome, c.outcome);
    EXPECT_EQ(result->failure_kind, c.failure);
    EXPECT_EQ(result->exit_code, c.exit_code);
    EXPECT_EQ(result->stderr_snippet, c.snippet);
    // Only the start is compared, because the accepted case goes on with a measured time.
    EXPECT_TRUE(result->diagnostic_message->starts_with(c.message_start)) << *result->diagnostic_message;
    // Blocked still means the helper itself was accepted, so the verification is stored; only
    // Failed leaves the slot empty.
    EXPECT_EQ(session.slot->get().has_value(), c.outcome != ProbeOutcome::Failed);
    if (c.outcome == ProbeOutcome::Blocked) {
      EXPECT_TRUE(result->diagnostic_message->find("Sample output: usage Remaining permissions or approvals still "
                                                   "require manual confirmation.") != std::string::npos);
      EXPECT_FALSE(has_unverified(result->bridge_status));
    }
  }
}

TEST(ComputerUseActivationProbe, CachedPluginContractVerifiesWithoutAStart) {
  ComputerUseTree t;
  t.enable_plugin();
  auto folder = t.add_cached_helper("1.0.0");
  auto marker = t.root.path() / "started";
  // Running this helper would create the marker, so its absence below shows that the cached
  // contract was judged without a start.
  write_file(folder / "bin" / "helper", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(folder / "bin" / "helper", fs::perms::owner_all);
  auto session = t.session();

  auto result = run_computer_use_activation_probe(session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->outcome, ProbeOutcome::Blocked);
  EXPECT_EQ(result->failure_kind, ProbeFailure::RemainingBlockers);
  EXPECT_TRUE(result->diagnostic_message->starts_with("Codex CLI Computer Use plugin cache launch contract verified."));
  EXPECT_TRUE(result->diagnostic_message->ends_with("Remaining permissions or approvals still require manual confirmation."));
  // No process ran, so there is no exit code to report.
  EXPECT_EQ(result->exit_code, std::nullopt);
  EXPECT_FALSE(fs::exists(marker));
  auto stored = session.slot->get();
  ASSERT_TRUE(stored);
  // The stored path includes the version folder, which ties the verification to this one helper.
  EXPECT_EQ(stored->helper_path, (folder / "bin" / "helper").string());

  // The bridge stays verified for the session; a second probe starts nothing.
  auto status = session.detect("join").value().status;
  EXPECT_FALSE(has_unverified(status));
  auto again = run_computer_use_activation_probe(session);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, ProbeOutcome::Blocked);
  EXPECT_EQ(again->diagnostic_message,
            "Computer Use helper bridge is already verified, but remaining blockers still need manual resolution.");

  // A newer version folder is a different helper: unverified again.
  t.add_cached_helper("1.1.0");
  // Detection now picks the helper in 1.1.0, whose path differs from the one stored for 1.0.0, so
  // the earlier verification no longer applies.
  EXPECT_TRUE(has_unverified(session.detect("join").value().status));
}

TEST(ComputerUseActivationProbe, RefusalsStartNothing) {
  // The defaults describe a host where the probe would go ahead, and each case changes one
  // condition, so the refusal can be put down to that condition.
  struct Case {
    std::string name;
    std::string os = "macos";
    bool nested = false;
    bool no_mcp = false;
    bool hold_lock = false;
    std::optional<std::string> disable;
    ProbeFailure failure;
    std::string message;
  };
  std::vector<Case> cases{
      {.name = "nested app helper", .nested = true, .failure = ProbeFailure::HostIncompatible,
       .message = "Computer Use helper is packaged as a nested app-bundle CLI."},
      {.name = "lock held", .hold_lock = true, .failure = ProbeFailure::AlreadyRunning,
       .message = "A Computer Use activation probe is already running."},
      {.name = "switched off", .disable = " yes", .failure = ProbeFailure::ActivationDisabled,
       .message = "Computer Use activation lane is disabled by host flag."},
      {.name = "linux", .os = "linux", .failure = ProbeFailure::UnsupportedPlatform,
       .message = "Computer Use activation probe is only available on macOS."},
      {.name = "cache descriptor without mcp", .no_mcp = true, .failure = ProbeFailure::IneligibleHost,
       .message = "Codex CLI Computer Use descriptor is missing the expected mcp argument."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComputerUseTree t;
    // Restores the environment at the end of each round, so the switch set for one case does not
    // reach the next.
    env::ScopedOverrides saved;
    // The value is " yes" with a leading space, and it must still switch the probe off.
    if (c.disable) env::set_override("RAVIK_DISABLE_COMPUTER_USE_ACTIVATION", *c.disable);
    auto marker = t.root.path() / "started";
    std::string nested = (t.root.path() / "Other.app" / "Contents" / "MacOS" / "helper").string();
    if (c.no_mcp) {
      t.enable_plugin();
      // The descriptor passes "serve" where the probe expects "mcp". The helper can be an empty
      // file because the refusal comes before any start.
      auto folder = t.add_version("1.0.0", ComputerUseTree::descriptor_text("bin/helper", {"serve"}));
      write_file(folder / "bin" / "helper", "");
    } else {
      app_helper(t, "touch '" + marker.string() + "'\n", c.nested ? nested : "");
      // Both scripts touch the same marker, so starting either of them would be noticed.
      if (c.nested) write_file(nested, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    }
    auto session = t.session(c.os);
    // Keeps the lock until the end of this round, so the probe finds it taken.
    auto held = c.hold_lock ? session.run_lock->try_take() : std::nullopt;
    auto result = run_computer_use_activation_probe(session);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->outcome, ProbeOutcome::Failed);
    EXPECT_EQ(result->failure_kind, c.failure);
    EXPECT_TRUE(result->diagnostic_message->starts_with(c.message)) << *result->diagnostic_message;
    EXPECT_FALSE(fs::exists(marker));
    // Held afterwards only when the test itself holds it: the probe must neither keep its own lock
    // nor release someone else's.
    EXPECT_EQ(session.run_lock->held(), c.hold_lock);
    if (c.nested) {
      EXPECT_EQ(result->stderr_snippet, "Skipped direct helper launch for " + nested + " --serve");
    }
    if (c.disable) {
      EXPECT_FALSE(result->bridge_status.activation_enabled);
    }
    if (c.os == "linux") {
      EXPECT_EQ(result->bridge_status.platform, "linux");
    }
    if (!c.nested && !c.no_mcp) {
      // The lock, switch and platform refusals report a duration of zero; the nested and cache
      // cases are left out of this check.
      EXPECT_EQ(result->duration_ms, 0u);
    }
  }
}

}  // namespace
}  // namespace tolvex::testing
