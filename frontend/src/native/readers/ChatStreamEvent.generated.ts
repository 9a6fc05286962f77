// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ChatStreamEvent } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readChatStreamEvent(value: unknown): ChatStreamEvent {
  const o = fieldsOf(value);
  const out: ChatStreamEvent = {
    id: readStringOr(o.id, ""),
    kind: readStringOr(o.kind, ""),
  };
  {
    const x = readStringOr(o.text, undefined);
    if (x !== undefined && x !== null) out.text = x;
  }
  return out;
}
