// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimePoolDiagnostics } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRuntimePoolDiagnostics(value: unknown): RuntimePoolDiagnostics {
  const o = fieldsOf(value);
  return {
    orphanEntriesFound: readNumberOr(o.orphanEntriesFound, 0),
    orphanEntriesCleaned: readNumberOr(o.orphanEntriesCleaned, 0),
    orphanEntriesFailed: readNumberOr(o.orphanEntriesFailed, 0),
    forceKillCount: readNumberOr(o.forceKillCount, 0),
    leaseBlockedEvictionCount: readNumberOr(o.leaseBlockedEvictionCount, 0),
    coordinatorAbortCount: readNumberOr(o.coordinatorAbortCount, 0),
    startupManagedNodeProcesses: readNumberOr(o.startupManagedNodeProcesses, 0),
    startupResumeHelperNodeProcesses: readNumberOr(o.startupResumeHelperNodeProcesses, 0),
    startupOrphanResidueProcesses: readNumberOr(o.startupOrphanResidueProcesses, 0),
    lastOrphanSweepAtMs: readNumberOr(o.lastOrphanSweepAtMs, null),
    lastShutdownAtMs: readNumberOr(o.lastShutdownAtMs, null),
    runtimeEndDiagnosticsRecorded: readNumberOr(o.runtimeEndDiagnosticsRecorded, 0),
    lastRuntimeEndReasonCode: readStringOr(o.lastRuntimeEndReasonCode, null),
    lastRuntimeEndMessage: readStringOr(o.lastRuntimeEndMessage, null),
    lastRuntimeEndAtMs: readNumberOr(o.lastRuntimeEndAtMs, null),
    lastRuntimeEndWorkspaceId: readStringOr(o.lastRuntimeEndWorkspaceId, null),
    lastRuntimeEndEngine: readStringOr(o.lastRuntimeEndEngine, null),
    claudeAskUserQuestionResumeAttemptCount: readNumberOr(o.claudeAskUserQuestionResumeAttemptCount, 0),
    claudeAskUserQuestionResumeSuccessCount: readNumberOr(o.claudeAskUserQuestionResumeSuccessCount, 0),
    claudeAskUserQuestionResumeFailureCount: readNumberOr(o.claudeAskUserQuestionResumeFailureCount, 0),
    lastClaudeAskUserQuestionResumeAtMs: readNumberOr(o.lastClaudeAskUserQuestionResumeAtMs, null),
    lastClaudeAskUserQuestionResumeWorkspaceId: readStringOr(o.lastClaudeAskUserQuestionResumeWorkspaceId, null),
    lastClaudeAskUserQuestionResumeThreadId: readStringOr(o.lastClaudeAskUserQuestionResumeThreadId, null),
    lastClaudeAskUserQuestionResumeTurnId: readStringOr(o.lastClaudeAskUserQuestionResumeTurnId, null),
    lastClaudeAskUserQuestionResumeRequestId: readStringOr(o.lastClaudeAskUserQuestionResumeRequestId, null),
    lastClaudeAskUserQuestionResumeStatus: readStringOr(o.lastClaudeAskUserQuestionResumeStatus, null),
    lastClaudeAskUserQuestionResumeError: readStringOr(o.lastClaudeAskUserQuestionResumeError, null),
  };
}
