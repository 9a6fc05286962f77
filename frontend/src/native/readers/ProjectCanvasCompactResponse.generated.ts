// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectCanvasCompactResponse } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readProjectCanvasCompactResponse(value: unknown): ProjectCanvasCompactResponse {
  const o = fieldsOf(value);
  return {
    deletedDocuments: readNumberOr(o.deletedDocuments, 0),
    deletedTempFiles: readNumberOr(o.deletedTempFiles, 0),
  };
}
