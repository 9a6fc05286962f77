// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimeForegroundWorkState, RuntimeLifecycleState, RuntimePoolRow, RuntimeStartupState, RuntimeState } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readRuntimeProcessDiagnostics } from "./RuntimeProcessDiagnostics.generated";

const runtimeForegroundWorkStateValues: ReadonlySet<unknown> = new Set(["startup-pending", "resume-pending"]);
const runtimeLifecycleStateValues: ReadonlySet<unknown> = new Set(["idle", "acquiring", "active", "replacing", "stopping", "recovering", "quarantined", "ended"]);
const runtimeStartupStateValues: ReadonlySet<unknown> = new Set(["starting", "ready", "suspect-stale", "cooldown", "quarantined"]);
const runtimeStateValues: ReadonlySet<unknown> = new Set(["starting", "startup-pending", "resume-pending", "acquired", "streaming", "graceful-idle", "evictable", "stopping", "failed", "zombie-suspected"]);

export function readRuntimePoolRow(value: unknown): RuntimePoolRow {
  const o = fieldsOf(value);
  const out: RuntimePoolRow = {
    workspaceId: readStringOr(o.workspaceId, ""),
    workspaceName: readStringOr(o.workspaceName, ""),
    workspacePath: readStringOr(o.workspacePath, ""),
    engine: readStringOr(o.engine, ""),
    state: (runtimeStateValues.has(o.state) ? (o.state as RuntimeState) : "graceful-idle"),
    lifecycleState: (runtimeLifecycleStateValues.has(o.lifecycleState) ? (o.lifecycleState as RuntimeLifecycleState) : "idle"),
    pid: readNumberOr(o.pid, null),
    runtimeGeneration: readStringOr(o.runtimeGeneration, null),
    wrapperKind: readStringOr(o.wrapperKind, null),
    resolvedBin: readStringOr(o.resolvedBin, null),
    startedAtMs: readNumberOr(o.startedAtMs, null),
    lastUsedAtMs: readNumberOr(o.lastUsedAtMs, 0),
    pinned: readBooleanOr(o.pinned, false),
    turnLeaseCount: readNumberOr(o.turnLeaseCount, 0),
    streamLeaseCount: readNumberOr(o.streamLeaseCount, 0),
    leaseSources: readListOr(o.leaseSources, (x) => readStringOr(x, ""), []),
    activeWorkProtected: readBooleanOr(o.activeWorkProtected, false),
    activeWorkReason: readStringOr(o.activeWorkReason, null),
    activeWorkSinceMs: readNumberOr(o.activeWorkSinceMs, null),
    activeWorkLastRenewedAtMs: readNumberOr(o.activeWorkLastRenewedAtMs, null),
    foregroundWorkState: (runtimeForegroundWorkStateValues.has(o.foregroundWorkState) ? (o.foregroundWorkState as RuntimeForegroundWorkState) : null),
    foregroundWorkSource: readStringOr(o.foregroundWorkSource, null),
    foregroundWorkThreadId: readStringOr(o.foregroundWorkThreadId, null),
    foregroundWorkTurnId: readStringOr(o.foregroundWorkTurnId, null),
    foregroundWorkSinceMs: readNumberOr(o.foregroundWorkSinceMs, null),
    foregroundWorkTimeoutAtMs: readNumberOr(o.foregroundWorkTimeoutAtMs, null),
    foregroundWorkLastEventAtMs: readNumberOr(o.foregroundWorkLastEventAtMs, null),
    foregroundWorkTimedOut: readBooleanOr(o.foregroundWorkTimedOut, false),
    evictCandidate: readBooleanOr(o.evictCandidate, false),
    evictionReason: readStringOr(o.evictionReason, null),
    error: readStringOr(o.error, null),
    lastExitReasonCode: readStringOr(o.lastExitReasonCode, null),
    lastExitMessage: readStringOr(o.lastExitMessage, null),
    lastExitAtMs: readNumberOr(o.lastExitAtMs, null),
    lastExitCode: readNumberOr(o.lastExitCode, null),
    lastExitSignal: readStringOr(o.lastExitSignal, null),
    lastExitPendingRequestCount: readNumberOr(o.lastExitPendingRequestCount, 0),
    processDiagnostics: (isFields(o.processDiagnostics) ? readRuntimeProcessDiagnostics(o.processDiagnostics) : null),
    startupState: (runtimeStartupStateValues.has(o.startupState) ? (o.startupState as RuntimeStartupState) : null),
    lastRecoverySource: readStringOr(o.lastRecoverySource, null),
    lastGuardState: readStringOr(o.lastGuardState, null),
    lastReplaceReason: readStringOr(o.lastReplaceReason, null),
    lastProbeFailure: readStringOr(o.lastProbeFailure, null),
    lastProbeFailureSource: readStringOr(o.lastProbeFailureSource, null),
    reasonCode: readStringOr(o.reasonCode, null),
    recoverySource: readStringOr(o.recoverySource, null),
    retryable: readBooleanOr(o.retryable, false),
    userAction: readStringOr(o.userAction, null),
    hasStoppingPredecessor: readBooleanOr(o.hasStoppingPredecessor, false),
    recentSpawnCount: readNumberOr(o.recentSpawnCount, 0),
    recentReplaceCount: readNumberOr(o.recentReplaceCount, 0),
    recentForceKillCount: readNumberOr(o.recentForceKillCount, 0),
  };
  {
    const x = readNumberOr(o.processStartTicks, undefined);
    if (x !== undefined && x !== null) out.processStartTicks = x;
  }
  {
    const x = readStringOr(o.runMarker, undefined);
    if (x !== undefined && x !== null) out.runMarker = x;
  }
  return out;
}
