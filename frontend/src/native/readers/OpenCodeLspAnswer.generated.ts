// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeLspAnswer } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readOpenCodeLspAnswer(value: unknown): OpenCodeLspAnswer {
  const o = fieldsOf(value);
  const out: OpenCodeLspAnswer = {
    result: o.result,
  };
  {
    const x = readNumberOr(o.character, undefined);
    if (x !== undefined && x !== null) out.character = x;
  }
  {
    const x = readStringOr(o.filePath, undefined);
    if (x !== undefined && x !== null) out.filePath = x;
  }
  {
    const x = readStringOr(o.fileUri, undefined);
    if (x !== undefined && x !== null) out.fileUri = x;
  }
  {
    const x = readBooleanOr(o.includeDeclaration, undefined);
    if (x !== undefined && x !== null) out.includeDeclaration = x;
  }
  {
    const x = readNumberOr(o.line, undefined);
    if (x !== undefined && x !== null) out.line = x;
  }
  {
    const x = readStringOr(o.query, undefined);
    if (x !== undefined && x !== null) out.query = x;
  }
  return out;
}
