// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseAvailabilityStatus, ComputerUseBlockedReason, ComputerUseBridgeStatus, ComputerUseGuidanceCode } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readComputerUseAuthorizationContinuityStatus } from "./ComputerUseAuthorizationContinuityStatus.generated";

const computerUseAvailabilityStatusValues: ReadonlySet<unknown> = new Set(["ready", "blocked", "unavailable", "unsupported"]);
const computerUseBlockedReasonValues: ReadonlySet<unknown> = new Set(["platform_unsupported", "codex_app_missing", "plugin_missing", "plugin_disabled", "helper_missing", "helper_bridge_unverified", "permission_required", "approval_required", "unknown_prerequisite"]);
const computerUseGuidanceCodeValues: ReadonlySet<unknown> = new Set(["unsupported_platform", "install_codex_app", "install_official_plugin", "enable_official_plugin", "verify_helper_installation", "verify_helper_bridge", "grant_system_permissions", "review_allowed_apps", "inspect_official_codex_setup"]);

export function readComputerUseBridgeStatus(value: unknown): ComputerUseBridgeStatus {
  const o = fieldsOf(value);
  return {
    featureEnabled: readBooleanOr(o.featureEnabled, true),
    activationEnabled: readBooleanOr(o.activationEnabled, true),
    status: (computerUseAvailabilityStatusValues.has(o.status) ? (o.status as ComputerUseAvailabilityStatus) : "unsupported"),
    platform: readStringOr(o.platform, ""),
    codexAppDetected: readBooleanOr(o.codexAppDetected, false),
    pluginDetected: readBooleanOr(o.pluginDetected, false),
    pluginEnabled: readBooleanOr(o.pluginEnabled, false),
    blockedReasons: readListOr(o.blockedReasons, (x) => (computerUseBlockedReasonValues.has(x) ? (x as ComputerUseBlockedReason) : "platform_unsupported"), []),
    guidanceCodes: readListOr(o.guidanceCodes, (x) => (computerUseGuidanceCodeValues.has(x) ? (x as ComputerUseGuidanceCode) : "unsupported_platform"), []),
    codexConfigPath: readStringOr(o.codexConfigPath, null),
    pluginManifestPath: readStringOr(o.pluginManifestPath, null),
    helperPath: readStringOr(o.helperPath, null),
    helperDescriptorPath: readStringOr(o.helperDescriptorPath, null),
    marketplacePath: readStringOr(o.marketplacePath, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    authorizationContinuity: readComputerUseAuthorizationContinuityStatus(o.authorizationContinuity),
  };
}
