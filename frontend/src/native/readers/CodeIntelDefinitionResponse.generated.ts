// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodeIntelDefinitionResponse } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readCodeIntelLocation } from "./CodeIntelLocation.generated";

export function readCodeIntelDefinitionResponse(value: unknown): CodeIntelDefinitionResponse {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
    language: readStringOr(o.language, ""),
    result: readListOr(o.result, (x) => readCodeIntelLocation(x), []),
  };
}
