// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryBadFile } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readProjectMemoryBadFile(value: unknown): ProjectMemoryBadFile {
  const o = fieldsOf(value);
  return {
    fileName: readStringOr(o.fileName, ""),
    error: readStringOr(o.error, ""),
  };
}
