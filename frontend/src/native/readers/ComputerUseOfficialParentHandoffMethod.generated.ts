// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseOfficialParentHandoffMethod } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readComputerUseOfficialParentHandoffMethod(value: unknown): ComputerUseOfficialParentHandoffMethod {
  const o = fieldsOf(value);
  return {
    method: readStringOr(o.method, ""),
    sourcePath: readStringOr(o.sourcePath, null),
    identifier: readStringOr(o.identifier, ""),
    confidence: readStringOr(o.confidence, ""),
    notes: readStringOr(o.notes, ""),
  };
}
