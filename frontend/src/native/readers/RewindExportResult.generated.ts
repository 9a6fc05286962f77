// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RewindExportResult } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRewindExportResult(value: unknown): RewindExportResult {
  const o = fieldsOf(value);
  return {
    outputPath: readStringOr(o.outputPath, ""),
    filesPath: readStringOr(o.filesPath, ""),
    manifestPath: readStringOr(o.manifestPath, ""),
    exportId: readStringOr(o.exportId, ""),
    fileCount: readNumberOr(o.fileCount, 0),
  };
}
