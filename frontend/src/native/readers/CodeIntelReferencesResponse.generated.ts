// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodeIntelReferencesResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readCodeIntelLocation } from "./CodeIntelLocation.generated";

export function readCodeIntelReferencesResponse(value: unknown): CodeIntelReferencesResponse {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
    includeDeclaration: readBooleanOr(o.includeDeclaration, false),
    language: readStringOr(o.language, ""),
    result: readListOr(o.result, (x) => readCodeIntelLocation(x), []),
  };
}
