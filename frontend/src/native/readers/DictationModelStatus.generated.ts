// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DictationModelState, DictationModelStatus } from "../commands.generated";
import { fieldsOf, isFields, readStringOr } from "./fields.generated";
import { readDictationDownloadProgress } from "./DictationDownloadProgress.generated";

const dictationModelStateValues: ReadonlySet<unknown> = new Set(["missing", "downloading", "ready", "error"]);

export function readDictationModelStatus(value: unknown): DictationModelStatus {
  const o = fieldsOf(value);
  return {
    state: (dictationModelStateValues.has(o.state) ? (o.state as DictationModelState) : "missing"),
    modelId: readStringOr(o.modelId, ""),
    progress: (isFields(o.progress) ? readDictationDownloadProgress(o.progress) : null),
    error: readStringOr(o.error, null),
    path: readStringOr(o.path, null),
  };
}
