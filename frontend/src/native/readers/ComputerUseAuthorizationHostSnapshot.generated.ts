// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BackendMode, ComputerUseAuthorizationHostRole, ComputerUseAuthorizationHostSnapshot, ComputerUseAuthorizationLaunchMode } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const backendModeValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const computerUseAuthorizationHostRoleValues: ReadonlySet<unknown> = new Set(["foreground_app", "daemon", "debug_binary", "unknown"]);
const computerUseAuthorizationLaunchModeValues: ReadonlySet<unknown> = new Set(["packaged_app", "daemon", "debug", "unknown"]);

export function readComputerUseAuthorizationHostSnapshot(value: unknown): ComputerUseAuthorizationHostSnapshot {
  const o = fieldsOf(value);
  return {
    displayName: readStringOr(o.displayName, ""),
    executablePath: readStringOr(o.executablePath, ""),
    identifier: readStringOr(o.identifier, null),
    teamIdentifier: readStringOr(o.teamIdentifier, null),
    backendMode: (backendModeValues.has(o.backendMode) ? (o.backendMode as BackendMode) : "local"),
    hostRole: (computerUseAuthorizationHostRoleValues.has(o.hostRole) ? (o.hostRole as ComputerUseAuthorizationHostRole) : "unknown"),
    launchMode: (computerUseAuthorizationLaunchModeValues.has(o.launchMode) ? (o.launchMode as ComputerUseAuthorizationLaunchMode) : "unknown"),
    signingSummary: readStringOr(o.signingSummary, null),
  };
}
