// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserAgentSettings } from "../commands.generated";
import { fieldsOf, readBooleanOr, readMapOr, readNumberOr } from "./fields.generated";

export function readBrowserAgentSettings(value: unknown): BrowserAgentSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, true),
    preferForAiBrowserOperations: readBooleanOr(o.preferForAiBrowserOperations, true),
    allowReadOnlySnapshots: readBooleanOr(o.allowReadOnlySnapshots, true),
    allowNavigationActions: readBooleanOr(o.allowNavigationActions, false),
    allowElementActions: readBooleanOr(o.allowElementActions, false),
    allowFormSubmitActions: readBooleanOr(o.allowFormSubmitActions, false),
    allowExternalProviderFallback: readBooleanOr(o.allowExternalProviderFallback, true),
    defaultSnapshotBudgetChars: readNumberOr(o.defaultSnapshotBudgetChars, 12000),
    evidenceRetentionDays: readNumberOr(o.evidenceRetentionDays, 7),
    platformWarningsAcknowledged: readMapOr(o.platformWarningsAcknowledged, (x) => readBooleanOr(x, false), {}),
  };
}
