// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailMailCommandAction, InboundCommandStatus, InboundMailCommand } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const emailMailCommandActionValues: ReadonlySet<unknown> = new Set(["next", "change", "pause", "stop", "status"]);
const inboundCommandStatusValues: ReadonlySet<unknown> = new Set(["accepted", "queued", "running", "done", "needs_confirmation", "duplicate", "expired", "rejected", "ignored"]);

export function readInboundMailCommand(value: unknown): InboundMailCommand {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    mailMessageId: readStringOr(o.mailMessageId, ""),
    inReplyTo: readStringOr(o.inReplyTo, null),
    linkedOutgoingMailId: readStringOr(o.linkedOutgoingMailId, ""),
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    replyTokenHash: readStringOr(o.replyTokenHash, ""),
    fromHash: readStringOr(o.fromHash, ""),
    fromDisplay: readStringOr(o.fromDisplay, null),
    receivedAt: readStringOr(o.receivedAt, ""),
    action: (emailMailCommandActionValues.has(o.action) ? (o.action as EmailMailCommandAction) : "status"),
    detail: readStringOr(o.detail, null),
    bodyHash: readStringOr(o.bodyHash, ""),
    status: (inboundCommandStatusValues.has(o.status) ? (o.status as InboundCommandStatus) : "queued"),
    rejectReason: readStringOr(o.rejectReason, null),
    subjectTag: readStringOr(o.subjectTag, null),
  };
}
