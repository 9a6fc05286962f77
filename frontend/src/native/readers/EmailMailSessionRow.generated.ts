// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailMailCommandAction, EmailMailSessionRow, InboundCommandStatus, MailSessionState } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

const emailMailCommandActionValues: ReadonlySet<unknown> = new Set(["next", "change", "pause", "stop", "status"]);
const inboundCommandStatusValues: ReadonlySet<unknown> = new Set(["accepted", "queued", "running", "done", "needs_confirmation", "duplicate", "expired", "rejected", "ignored"]);
const mailSessionStateValues: ReadonlySet<unknown> = new Set(["enabled", "paused", "closed"]);

export function readEmailMailSessionRow(value: unknown): EmailMailSessionRow {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    workspaceName: readStringOr(o.workspaceName, null),
    threadName: readStringOr(o.threadName, null),
    state: (mailSessionStateValues.has(o.state) ? (o.state as MailSessionState) : "enabled"),
    lastEventAt: readStringOr(o.lastEventAt, ""),
    latestAction: (emailMailCommandActionValues.has(o.latestAction) ? (o.latestAction as EmailMailCommandAction) : null),
    latestStatus: (inboundCommandStatusValues.has(o.latestStatus) ? (o.latestStatus as InboundCommandStatus) : null),
    latestRejectReason: readStringOr(o.latestRejectReason, null),
    outboundCount: readNumberOr(o.outboundCount, 0),
    inboundCount: readNumberOr(o.inboundCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    latestSummary: readStringOr(o.latestSummary, null),
  };
}
