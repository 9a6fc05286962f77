// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserAgentFeaturePhase, BrowserAgentStatus } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readBrowserAgentSettings } from "./BrowserAgentSettings.generated";
import { readBrowserPlatformCapability } from "./BrowserPlatformCapability.generated";
import { readBrowserProviderRouteDecision } from "./BrowserProviderRouteDecision.generated";

const browserAgentFeaturePhaseValues: ReadonlySet<unknown> = new Set(["disabled", "read_only_snapshot", "safe_navigation", "targeted_element_actions", "form_submit", "full_agent"]);

export function readBrowserAgentStatus(value: unknown): BrowserAgentStatus {
  const o = fieldsOf(value);
  return {
    settings: readBrowserAgentSettings(o.settings),
    featurePhase: (browserAgentFeaturePhaseValues.has(o.featurePhase) ? (o.featurePhase as BrowserAgentFeaturePhase) : "disabled"),
    platformCapability: readBrowserPlatformCapability(o.platformCapability),
    providerPreference: readBrowserProviderRouteDecision(o.providerPreference),
  };
}
