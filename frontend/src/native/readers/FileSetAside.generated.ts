// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { FileSetAside, SetAsideReason } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const setAsideReasonValues: ReadonlySet<unknown> = new Set(["malformed", "unusable"]);

export function readFileSetAside(value: unknown): FileSetAside {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    keptAs: readStringOr(o.keptAs, ""),
    reason: (setAsideReasonValues.has(o.reason) ? (o.reason as SetAsideReason) : "malformed"),
  };
}
