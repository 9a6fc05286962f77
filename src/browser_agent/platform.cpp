/*
 * Decides whether the built-in browser agent or the "browser_skill" provider serves a requested
 * operation. The application's settings are first reduced to BrowserAgentSettings;
 * default_route_decision then weighs them against a platform capability, using gate_of to find the
 * state and the switch that govern the operation. agent_status bundles the settings, phase,
 * capability and a sample decision into one answer. Nothing here changes shared state, so the
 * functions can be called in any order.
 */
#include "browser_agent/platform.h"

#include "types/app_settings.h"

namespace tolvex::browser_agent {

// Only these three fields come from the user. The allow_* switches for single actions, which
// gate_of reads, keep the defaults of BrowserAgentSettings.
BrowserAgentSettings effective_settings(const types::AppSettings& settings) {
  BrowserAgentSettings out;
  out.enabled = settings.browser_agent_enabled;
  out.prefer_for_ai_browser_operations = settings.browser_agent_prefer_built_in;
  out.allow_external_provider_fallback = settings.browser_agent_allow_external_provider_fallback;
  return out;
}

BrowserAgentFeaturePhase feature_phase(const BrowserAgentSettings& settings) {
  return settings.enabled ? BrowserAgentFeaturePhase::ReadOnlySnapshot : BrowserAgentFeaturePhase::Disabled;
}

const BrowserPlatformCapability& current_platform_capability() {
  using S = BrowserCapabilityState;
  // Built on the first call and shared by reference from then on; initialisation of a local static
  // is thread-safe. As element and form actions are Unsupported here, "click", "type" and "submit"
  // cannot reach the built-in agent with this capability, whatever the settings allow.
  static const BrowserPlatformCapability capability{
      .platform = BrowserPlatform::Linux,
      .webview_runtime = BrowserWebviewRuntime::Webkitgtk,
      .browser_dock = S::Supported,
      .snapshot_capture = S::Degraded,
      .screenshot_capture = S::Degraded,
      .navigation_actions = S::Degraded,
      .element_actions = S::Unsupported,
      .form_submit_actions = S::Unsupported,
      .diagnostics_capture = S::Degraded,
      .unsupported_reasons = {},
      .degraded_reasons = {"Read-only snapshot capture returns bounded page metadata and may degrade when live DOM "
                           "transport is unavailable.",
                           "Element and form actions remain disabled until a later phase."}};
  return capability;
}

namespace {

struct Gate {
  BrowserCapabilityState state;
  bool allowed;
};

// Pairs what the platform can do with what the settings permit. Several operations share one gate,
// so changing allow_navigation_actions affects "navigate", "reload" and "scroll" together. An
// unknown name counts as Unsupported and is therefore never routed to the built-in agent.
Gate gate_of(const std::string& capability, const BrowserAgentSettings& s, const BrowserPlatformCapability& c) {
  if (capability == "read_snapshot") return {c.snapshot_capture, s.allow_read_only_snapshots};
  if (capability == "navigate" || capability == "reload" || capability == "scroll")
    return {c.navigation_actions, s.allow_navigation_actions};
  if (capability == "type" || capability == "click") return {c.element_actions, s.allow_element_actions};
  if (capability == "submit" || capability == "full_agent_task")
    return {c.form_submit_actions, s.allow_form_submit_actions};
  return {BrowserCapabilityState::Unsupported, false};
}

}  // namespace

BrowserProviderRouteDecision default_route_decision(const std::string& requested_capability,
                                                    const BrowserAgentSettings& settings, bool user_override,
                                                    const BrowserPlatformCapability& capability) {
  // Builds each answer that goes to the other provider. It names "browser_skill" even when
  // fallback_used is false, so callers must read that flag as well; code ends up in
  // fallback_reason.
  auto skill = [&](std::string reason, std::string code, bool override_flag, bool fallback_used) {
    return BrowserProviderRouteDecision{.requested_capability = requested_capability,
                                        .selected_provider = "browser_skill",
                                        .reason = std::move(reason),
                                        .user_override = override_flag,
                                        .fallback_used = fallback_used,
                                        .fallback_reason = std::move(code)};
  };
  const bool fallback = settings.allow_external_provider_fallback;
  if (!settings.enabled)
    return skill("Browser Agent is disabled in settings.", "browser_agent_disabled", user_override, fallback);
  // An explicit opt-out reports fallback_used as true whatever the settings say, unlike the other
  // refusals, which pass on the user's fallback switch.
  if (user_override)
    return skill("User explicitly opted out of the built-in Browser Agent.", "user_override", true, true);
  if (!settings.prefer_for_ai_browser_operations)
    return skill("Browser Agent is enabled but not preferred for AI browser operations.",
                 "browser_agent_not_preferred", false, fallback);
  Gate gate = gate_of(requested_capability, settings, capability);
  // Only Unsupported stops here; Degraded goes on like Supported. With the Linux capability above,
  // "navigate" passes this test and is then decided by allow_navigation_actions: built-in when
  // true, "phase_blocked" when false.
  if (gate.state == BrowserCapabilityState::Unsupported)
    return skill("Browser Agent platform capability is unsupported for this operation.", "platform_unsupported",
                 false, fallback);
  if (gate.allowed)
    return BrowserProviderRouteDecision{.requested_capability = requested_capability,
                                        .selected_provider = "built_in_browser_agent",
                                        .reason = "Browser Agent is enabled and preferred for AI browser operations.",
                                        .user_override = false,
                                        .fallback_used = false,
                                        .fallback_reason = std::nullopt};
  return skill("Browser Agent feature phase blocks this operation.", "phase_blocked", false, fallback);
}

// The provider preference is the decision for a sample request, "read_snapshot" without a user
// override; other operations may be routed differently.
BrowserAgentStatus agent_status(const BrowserAgentSettings& settings, const BrowserPlatformCapability& capability) {
  return BrowserAgentStatus{.settings = settings,
                            .feature_phase = feature_phase(settings),
                            .platform_capability = capability,
                            .provider_preference = default_route_decision("read_snapshot", settings, false, capability)};
}

}  // namespace tolvex::browser_agent
