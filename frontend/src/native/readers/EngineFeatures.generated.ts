// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineFeatures } from "../commands.generated";
import { fieldsOf, readBooleanOr } from "./fields.generated";

export function readEngineFeatures(value: unknown): EngineFeatures {
  const o = fieldsOf(value);
  return {
    reasoningEffort: readBooleanOr(o.reasoningEffort, false),
    collaborationMode: readBooleanOr(o.collaborationMode, false),
    imageInput: readBooleanOr(o.imageInput, false),
    sessionResume: readBooleanOr(o.sessionResume, false),
    toolsControl: readBooleanOr(o.toolsControl, false),
    streaming: readBooleanOr(o.streaming, false),
    mcp: readBooleanOr(o.mcp, false),
  };
}
