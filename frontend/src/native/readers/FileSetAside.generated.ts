// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { FileSetAside } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readFileSetAside(value: unknown): FileSetAside {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    keptAs: readStringOr(o.keptAs, ""),
  };
}
