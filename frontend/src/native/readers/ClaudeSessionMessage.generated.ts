// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeSessionMessage } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";
import { readClaudeDeferredImage } from "./ClaudeDeferredImage.generated";

export function readClaudeSessionMessage(value: unknown): ClaudeSessionMessage {
  const o = fieldsOf(value);
  const out: ClaudeSessionMessage = {
    id: readStringOr(o.id, ""),
    role: readStringOr(o.role, ""),
    text: readStringOr(o.text, ""),
    kind: readStringOr(o.kind, ""),
  };
  {
    const x = readListOr(o.images, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.images = x;
  }
  {
    const x = readListOr(o.deferredImages, (x) => readClaudeDeferredImage(x), undefined);
    if (x !== undefined && x !== null) out.deferredImages = x;
  }
  {
    const x = readStringOr(o.timestamp, undefined);
    if (x !== undefined && x !== null) out.timestamp = x;
  }
  {
    const x = readStringOr(o.toolType, undefined);
    if (x !== undefined && x !== null) out.toolType = x;
  }
  {
    const x = readStringOr(o.title, undefined);
    if (x !== undefined && x !== null) out.title = x;
  }
  {
    const x = (o.toolInput === undefined ? undefined : o.toolInput);
    if (x !== undefined && x !== null) out.toolInput = x;
  }
  {
    const x = (o.toolOutput === undefined ? undefined : o.toolOutput);
    if (x !== undefined && x !== null) out.toolOutput = x;
  }
  {
    const x = readStringOr(o.status, undefined);
    if (x !== undefined && x !== null) out.status = x;
  }
  return out;
}
