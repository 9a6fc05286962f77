// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiSessionMessage } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readGeminiSessionMessage(value: unknown): GeminiSessionMessage {
  const o = fieldsOf(value);
  const out: GeminiSessionMessage = {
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
  return out;
}
