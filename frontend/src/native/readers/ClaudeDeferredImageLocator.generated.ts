// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeDeferredImageLocator } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readClaudeDeferredImageLocator(value: unknown): ClaudeDeferredImageLocator {
  const o = fieldsOf(value);
  const out: ClaudeDeferredImageLocator = {
    sessionId: readStringOr(o.sessionId, ""),
    lineIndex: readNumberOr(o.lineIndex, 0),
    blockIndex: readNumberOr(o.blockIndex, 0),
    mediaType: readStringOr(o.mediaType, ""),
  };
  {
    const x = readStringOr(o.messageId, undefined);
    if (x !== undefined && x !== null) out.messageId = x;
  }
  return out;
}
