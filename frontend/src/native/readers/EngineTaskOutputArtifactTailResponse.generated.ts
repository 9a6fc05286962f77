// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineTaskOutputArtifactTailResponse } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readEngineTaskOutputArtifactTailResponse(value: unknown): EngineTaskOutputArtifactTailResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
    byteLength: readNumberOr(o.byteLength, 0),
  };
}
