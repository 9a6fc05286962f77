// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailMailCommandAction, EmailMailTimelineEvent } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const emailMailCommandActionValues: ReadonlySet<unknown> = new Set(["next", "change", "pause", "stop", "status"]);

export function readEmailMailTimelineEvent(value: unknown): EmailMailTimelineEvent {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    sessionId: readStringOr(o.sessionId, ""),
    direction: readStringOr(o.direction, ""),
    action: (emailMailCommandActionValues.has(o.action) ? (o.action as EmailMailCommandAction) : null),
    status: readStringOr(o.status, ""),
    subject: readStringOr(o.subject, null),
    detail: readStringOr(o.detail, null),
    rejectReason: readStringOr(o.rejectReason, null),
    occurredAt: readStringOr(o.occurredAt, ""),
  };
}
