/*
 * Runs browser agent actions against a dock that records calls, under a clock that moves only when
 * told to. The fixture opens one session, gives it a last snapshot and binds it to the dock's
 * webview; each test then adjusts the settings and sends requests through `run`. Results are
 * checked on three sides: the gate and preview, the audit entry, and the calls that reached the
 * dock. The last test pins the whole result as JSON.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "browser_agent/actions.h"
#include "browser_agent/recording_dock.h"
#include "browser_agent/renderers.h"
#include "browser_agent/sessions.h"
#include "core/deadline.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {
namespace {

struct BrowserActionTest : ::testing::Test {
  core::ManualClock clock;
  // Holds the address of `clock`, which therefore has to be declared first and destroyed last.
  SessionRegistry sessions{&clock};
  RendererBindings renderers;
  ::tolvex::testing::RecordingDock dock;
  IdStamps ids;
  BrowserAgentSettings settings;
  std::string id;

  BrowserActionTest() {
    // The 5000 comes back in action ids, after-snapshot ids and audit times, so the expected texts
    // below depend on it.
    clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(5000)));
    id = sessions.create({.workspace_id = "w", .url = "https://a.test/", .owner_surface = ""}, {})->browser_session_id;
    (void)sessions.update({.browser_session_id = id, .last_snapshot_id = "snap-1"});
    // The label is both listed as an existing webview and bound to the session; an action finds
    // its renderer through that binding.
    dock.webviews = {std::string(kDockWebviewLabel)};
    renderers.bind(kDockWebviewLabel, id);
  }
  BrowserActionResult run(BrowserActionRequest r) {
    // The context is put together again for each run, so a test can change `settings` between two
    // runs and the second sees it.
    return run_browser_agent_action({settings, sessions, renderers, &dock, ids}, r);
  }
  // Leaves `target_id` unset; a test that needs one sets it on the returned request.
  BrowserActionRequest request(std::string action, bool confirmed, std::optional<std::string> value = std::nullopt) {
    return {.browser_session_id = id, .action = std::move(action), .value = std::move(value), .reason = "why",
            .requested_by = "agent", .confirmed = confirmed};
  }
};

TEST_F(BrowserActionTest, TheGateBlocksEveryActionWithThePresentSettings) {
  struct Case {
    const char* action;
    bool confirmed, enabled;
    std::vector<std::string> reasons;
    const char* message;
    const char* risk;
    bool blocked_by_default;
  };
  // Reasons add up in a fixed order, while the message names a single cause: the unconfirmed
  // `click` has three reasons but reports only the missing confirmation. `Navigate` with a capital
  // gets the message for mutating actions, not the one `reload` gets.
  const Case cases[] = {
      {"reload", true, true, {"settings_disabled"}, "Browser Agent safe navigation actions are disabled in settings.",
       "low", false},
      {"click", false, true, {"not_confirmed", "settings_disabled", "mutating_action_blocked_by_default"},
       "Browser action was not confirmed; no operation was executed.", "medium", true},
      {"submit", true, true, {"settings_disabled", "mutating_action_blocked_by_default"},
       "Browser Agent mutating actions remain blocked by default.", "medium", true},
      {"Navigate", true, true, {"settings_disabled"}, "Browser Agent mutating actions remain blocked by default.",
       "high", true},
      {"scroll", true, false, {"settings_disabled"}, "Browser Agent is disabled in settings.", "low", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Only the `scroll` case turns the agent off. Its reason is the same `settings_disabled` as
    // for `reload`, so the message alone tells the two apart.
    settings.enabled = c.enabled;
    auto result = run(request(c.action, c.confirmed));
    EXPECT_EQ(result.outcome, "blocked");
    EXPECT_EQ(result.audit_entry.diagnostic_message, c.message);
    // A blocked action still carries a preview, which is why it can be dereferenced here.
    EXPECT_FALSE(result.preview->gate.allowed);
    EXPECT_EQ(result.preview->gate.blocked_reasons, c.reasons);
    EXPECT_EQ(result.preview->risk_level, c.risk);
    EXPECT_EQ(result.preview->blocked_by_default, c.blocked_by_default);
    EXPECT_EQ(result.audit_entry.before_snapshot_id, "snap-1");
    EXPECT_EQ(result.audit_entry.comparison->state, "failed");
    // The comparison repeats the gate's reasons in the same order.
    EXPECT_EQ(result.audit_entry.comparison->diagnostics, c.reasons);
  }
  // Checked after the loop, so it covers all the cases: a blocked action makes no dock call.
  EXPECT_TRUE(dock.calls.empty());
}

TEST_F(BrowserActionTest, AllowedNavigationReachesOnlyTheSessionsRenderer) {
  settings.allow_navigation_actions = true;
  auto scrolled = run(request("scroll", true, "300"));
  EXPECT_EQ(scrolled.outcome, "completed");
  // An allowed gate can still list a reason, so `allowed` decides and not whether the list is
  // empty.
  EXPECT_EQ(scrolled.preview->gate.blocked_reasons, std::vector<std::string>{"requires_user_confirmation"});
  EXPECT_TRUE(scrolled.preview->gate.allowed);
  EXPECT_EQ(scrolled.audit_entry.after_snapshot_id, "browser-snapshot-after-5000");
  EXPECT_EQ(scrolled.audit_entry.completed_at, scrolled.audit_entry.requested_at);
  // The id of the snapshot after the action goes into the audit entry only; the preview keeps
  // none.
  EXPECT_FALSE(scrolled.preview->after_snapshot_id);
  // A second action in the same millisecond gets an id of its own.
  auto local = run(request("navigate", true, "http://localhost:3000/"));
  EXPECT_EQ(local.audit_entry.action_id, "browser-action-5000-2");
  // The gate lets this one through and the address check stops it, so the outcome is `failed` and
  // not `blocked`.
  EXPECT_EQ(local.outcome, "failed");
  EXPECT_EQ(local.audit_entry.diagnostic_message, "Browser Agent MVP blocks localhost and private network targets.");
  EXPECT_EQ(run(request("navigate", true)).audit_entry.diagnostic_message, "navigate action requires a target URL.");
  auto by_target = request("navigate", true);
  // Without a value, `navigate` takes its address from the target id.
  by_target.target_id = "https://b.test/";
  EXPECT_EQ(run(by_target).outcome, "completed");
  // Four runs so far but two calls: the scroll's `eval` and the last `load`. The localhost address
  // and the request without a URL never got to the dock.
  EXPECT_EQ(dock.calls, (std::vector<std::string>{"eval browser-agent-webview-main",
                                                  "load browser-agent-webview-main https://b.test/"}));
  auto elsewhere = request("reload", true);
  // No renderer is bound to this session id, so the action fails although the dock has a webview.
  // There is no session to take a last snapshot from either.
  elsewhere.browser_session_id = "other";
  auto lost = run(elsewhere);
  EXPECT_EQ(lost.outcome, "failed");
  EXPECT_EQ(lost.audit_entry.diagnostic_message, "Browser Agent renderer not found: other");
  EXPECT_FALSE(lost.audit_entry.before_snapshot_id);
}

// Addresses the textual policy lets through but no URL parser takes whole
// fail with the parser's reason and never reach the renderer.
TEST_F(BrowserActionTest, NavigationToAnAddressThatDoesNotParseFails) {
  settings.allow_navigation_actions = true;
  // A port above 65535, a space in the host and a port with a letter in it.
  for (const char* url : {"https://a.test:99999/", "https://a b.test/", "https://a.test:12x/"}) {
    SCOPED_TRACE(url);
    auto result = run(request("navigate", true, url));
    EXPECT_EQ(result.outcome, "failed");
    // Compares only the prefix, leaving the parser's own wording free to change.
    EXPECT_TRUE(result.audit_entry.diagnostic_message.value_or("").starts_with("Invalid Browser Agent URL: "))
        << result.audit_entry.diagnostic_message.value_or("");
  }
  EXPECT_TRUE(dock.calls.empty());
}

TEST_F(BrowserActionTest, PreviewsShowValuesOnlyAfterTheSanitiser) {
  struct Case {
    const char* action;
    std::optional<std::string> value;
    std::optional<std::string> preview;
  };
  // `submit` hides even a lone `x`, while `select` shows plain text cut from 200 characters to 80.
  // In an address only the token's value is replaced, and `code=1` stays readable.
  const Case cases[] = {
      {"type", "hunter2", "[redacted-preview]"},
      {"submit", "x", "[redacted-preview]"},
      {"select", std::string(200, 'a'), std::string(80, 'a')},
      {"navigate", "https://a.test/cb?code=1&access_token=abc", "https://a.test/cb?code=1&access_token=[redacted]"},
      {"select", "me@example.com", "[redacted-email]"},
      {"click", std::nullopt, std::nullopt},
  };
  // The requests are unconfirmed and the settings untouched, so nothing is executed; the preview
  // is filled in all the same.
  for (const auto& c : cases) EXPECT_EQ(run(request(c.action, false, c.value)).preview->value_preview, c.preview);
}

TEST_F(BrowserActionTest, WritesTheResultInDeclaredOrder) {
  auto result = run(request("click", true));
  // Compares the whole text, so moving or renaming a field fails here. The session id is made at
  // run time and spliced in at both places, and unset optionals are expected as `null`, not left
  // out.
  EXPECT_EQ(types::to_answer_form(result),
            R"({"outcome":"blocked","auditEntry":{"actionId":"browser-action-5000","browserSessionId":")" + id +
                R"(","requestedAt":5000,"completedAt":5000,"action":"click","targetDescription":null,"outcome":"blocked",)"
                R"("diagnosticMessage":"Browser Agent mutating actions remain blocked by default.","beforeSnapshotId":"snap-1",)"
                R"("afterSnapshotId":null,"comparison":{"beforeSnapshotId":"snap-1","afterSnapshotId":null,"state":"failed",)"
                R"("diagnostics":["settings_disabled","mutating_action_blocked_by_default"]}},"preview":{"actionId":)"
                R"("browser-action-5000","browserSessionId":")" + id +
                R"(","action":"click","targetId":null,"targetDescription":null,"valuePreview":null,"reason":"why",)"
                R"("riskLevel":"medium","requiresUserConfirmation":true,"blockedByDefault":true,"beforeSnapshotId":"snap-1",)"
                R"("afterSnapshotId":null,"expectedEffect":"Preview only; mutating actions remain blocked by default.",)"
                R"("privacyNotice":"Browser actions require explicit confirmation; secret-like values are redacted in previews.",)"
                R"("gate":{"allowed":false,"blockedReasons":["settings_disabled","mutating_action_blocked_by_default"]}}})");
}

}  // namespace
}  // namespace tolvex::browser_agent
