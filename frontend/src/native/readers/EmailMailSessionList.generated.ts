// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EmailMailSessionList } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readEmailInboundListenerStatus } from "./EmailInboundListenerStatus.generated";
import { readEmailMailSessionRow } from "./EmailMailSessionRow.generated";
import { readEmailMailTimelineEvent } from "./EmailMailTimelineEvent.generated";

export function readEmailMailSessionList(value: unknown): EmailMailSessionList {
  const o = fieldsOf(value);
  return {
    listener: readEmailInboundListenerStatus(o.listener),
    sessions: readListOr(o.sessions, (x) => readEmailMailSessionRow(x), []),
    timeline: readListOr(o.timeline, (x) => readEmailMailTimelineEvent(x), []),
  };
}
