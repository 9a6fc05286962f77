// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DictationDownloadProgress } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readDictationDownloadProgress(value: unknown): DictationDownloadProgress {
  const o = fieldsOf(value);
  return {
    downloadedBytes: readNumberOr(o.downloadedBytes, 0),
    totalBytes: readNumberOr(o.totalBytes, null),
  };
}
