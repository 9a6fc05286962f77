/*
 * Checks how the app's settings and the platform's capability record decide which provider serves
 * a browser request. The settings come from three app switches through `effective_settings`, the
 * capability record is constant, and `default_route_decision` combines both with the requested
 * capability and a user override. `agent_status` then bundles the phase and one such decision.
 * Several results are compared as JSON text, so key names, key order and explicit nulls are part
 * of what is pinned.
 */
#include <gtest/gtest.h>

#include "browser_agent/platform.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {
namespace {

// Goes through `effective_settings` instead of filling the struct by hand, so the routing tests
// run on settings derived by the code under test.
BrowserAgentSettings settings_of(bool enabled, bool preferred, bool fallback) {
  types::AppSettings app;
  app.browser_agent_enabled = enabled;
  app.browser_agent_prefer_built_in = preferred;
  app.browser_agent_allow_external_provider_fallback = fallback;
  return effective_settings(app);
}

TEST(BrowserAgentPlatformTest, SettingsFollowOnlyTheThreeSwitches) {
  // With all three switches off, the other values keep their fixed defaults; read-only snapshots,
  // for one, stay allowed while the feature itself is disabled.
  auto off = settings_of(false, false, false);
  EXPECT_EQ(types::to_answer_form(off),
            R"({"enabled":false,"preferForAiBrowserOperations":false,"allowReadOnlySnapshots":true,)"
            R"("allowNavigationActions":false,"allowElementActions":false,"allowFormSubmitActions":false,)"
            R"("allowExternalProviderFallback":false,"defaultSnapshotBudgetChars":12000,"evidenceRetentionDays":7,)"
            R"("platformWarningsAcknowledged":{}})");
  EXPECT_EQ(feature_phase(off), BrowserAgentFeaturePhase::Disabled);
  // A settings file without the keys: all three on.
  auto defaults = effective_settings(types::AppSettings{});
  EXPECT_TRUE(defaults.enabled && defaults.prefer_for_ai_browser_operations && defaults.allow_external_provider_fallback);
  EXPECT_EQ(feature_phase(defaults), BrowserAgentFeaturePhase::ReadOnlySnapshot);
  // The phase follows `enabled` alone: turning off the preference and the fallback does not change
  // it.
  EXPECT_EQ(feature_phase(settings_of(true, false, false)), BrowserAgentFeaturePhase::ReadOnlySnapshot);
}

TEST(BrowserAgentPlatformTest, CapabilityIsTheSameWebKitRecordOnEveryCall) {
  std::string text = types::to_answer_form(current_platform_capability());
  EXPECT_EQ(text, types::to_answer_form(current_platform_capability()));
  // Navigation is degraded while element and form actions are unsupported. The routing table below
  // shows the same split: `navigate` gives `phase_blocked`, but `click` and `submit` give
  // `platform_unsupported`.
  EXPECT_EQ(text,
            R"({"platform":"linux","webviewRuntime":"webkitgtk","browserDock":"supported",)"
            R"("snapshotCapture":"degraded","screenshotCapture":"degraded","navigationActions":"degraded",)"
            R"("elementActions":"unsupported","formSubmitActions":"unsupported","diagnosticsCapture":"degraded",)"
            R"("unsupportedReasons":[],"degradedReasons":["Read-only snapshot capture returns bounded page metadata )"
            R"(and may degrade when live DOM transport is unavailable.","Element and form actions remain disabled )"
            R"(until a later phase."]})");
}

// The rows follow the order of the rules: disabled, user override, not preferred, and then the
// capability itself. The first row has both a disabled agent and an override, and its code is
// `browser_agent_disabled`, so the order of the first two matters.
TEST(BrowserAgentPlatformTest, RoutesEachCapabilityByTheFirstRuleThatApplies) {
  struct Case {
    const char* capability;
    BrowserAgentSettings settings;
    bool user_override;
    const char* provider;
    std::optional<std::string> code;
    // When the request goes to `browser_skill`, `fallback_used` is true if the user overrode or
    // the fallback switch is on. An override with the switch off still gives true, whereas
    // `scroll` with the switch off and no override gives false.
    bool override_out, fallback_used;
  };
  const auto on = settings_of(true, true, true);
  const auto on_no_fallback = settings_of(true, true, false);
  const Case cases[] = {
      {"read_snapshot", settings_of(false, true, true), true, "browser_skill", "browser_agent_disabled", true, true},
      {"read_snapshot", settings_of(false, true, false), false, "browser_skill", "browser_agent_disabled", false, false},
      {"read_snapshot", on_no_fallback, true, "browser_skill", "user_override", true, true},
      {"read_snapshot", settings_of(true, false, true), false, "browser_skill", "browser_agent_not_preferred", false,
       true},
      {"read_snapshot", on, false, "built_in_browser_agent", std::nullopt, false, false},
      {"navigate", on, false, "browser_skill", "phase_blocked", false, true},
      {"scroll", on_no_fallback, false, "browser_skill", "phase_blocked", false, false},
      {"click", on, false, "browser_skill", "platform_unsupported", false, true},
      {"submit", on, false, "browser_skill", "platform_unsupported", false, true},
      {"select", on, false, "browser_skill", "platform_unsupported", false, true},
      {"READ_SNAPSHOT", on, false, "browser_skill", "platform_unsupported", false, true},
      {"", on_no_fallback, false, "browser_skill", "platform_unsupported", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capability);
    auto d = default_route_decision(c.capability, c.settings, c.user_override, current_platform_capability());
    // The requested name is echoed as given, even when it is empty or unknown. Names are
    // case-sensitive, so `READ_SNAPSHOT` is treated as an unsupported capability.
    EXPECT_EQ(d.requested_capability, c.capability);
    EXPECT_EQ(d.selected_provider, c.provider);
    // Only the built-in route carries no code; each route to `browser_skill` says why it was
    // taken.
    EXPECT_EQ(d.fallback_reason, c.code);
    EXPECT_EQ(d.user_override, c.override_out);
    EXPECT_EQ(d.fallback_used, c.fallback_used);
  }
}

// The status takes no override and no capability: its preference is the decision for
// `read_snapshot` under the given settings.
TEST(BrowserAgentPlatformTest, StatusRoutesReadSnapshotWithoutOverride) {
  auto status = agent_status(settings_of(false, true, true), current_platform_capability());
  EXPECT_EQ(status.feature_phase, BrowserAgentFeaturePhase::Disabled);
  EXPECT_EQ(status.provider_preference.fallback_reason, "browser_agent_disabled");
  auto enabled = agent_status(settings_of(true, true, true), current_platform_capability());
  // A missing fallback reason is written as an explicit null and the key is not left out.
  EXPECT_EQ(types::to_answer_form(enabled.provider_preference),
            R"({"requestedCapability":"read_snapshot","selectedProvider":"built_in_browser_agent",)"
            R"("reason":"Browser Agent is enabled and preferred for AI browser operations.","userOverride":false,)"
            R"("fallbackUsed":false,"fallbackReason":null})");
}

}  // namespace
}  // namespace tolvex::browser_agent
