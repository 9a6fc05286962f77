// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodexCustomModel } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readCodexCustomModel(value: unknown): CodexCustomModel {
  const o = fieldsOf(value);
  const out: CodexCustomModel = {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
  };
  {
    const x = readStringOr(o.description, undefined);
    if (x !== undefined && x !== null) out.description = x;
  }
  return out;
}
