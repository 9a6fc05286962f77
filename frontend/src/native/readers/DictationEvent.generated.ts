// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DictationEvent, DictationSessionState } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

const dictationSessionStateValues: ReadonlySet<unknown> = new Set(["idle", "listening", "processing"]);

export function readDictationEvent(value: unknown): DictationEvent {
  const o = fieldsOf(value);
  const out: DictationEvent = {
    type: readStringOr(o.type, ""),
  };
  {
    const x = (dictationSessionStateValues.has(o.state) ? (o.state as DictationSessionState) : undefined);
    if (x !== undefined && x !== null) out.state = x;
  }
  {
    const x = readNumberOr(o.value, undefined);
    if (x !== undefined && x !== null) out.value = x;
  }
  {
    const x = readStringOr(o.text, undefined);
    if (x !== undefined && x !== null) out.text = x;
  }
  {
    const x = readStringOr(o.message, undefined);
    if (x !== undefined && x !== null) out.message = x;
  }
  return out;
}
