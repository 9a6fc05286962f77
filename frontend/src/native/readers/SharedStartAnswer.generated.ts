// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SharedStartAnswer } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readSharedStartResult } from "./SharedStartResult.generated";

export function readSharedStartAnswer(value: unknown): SharedStartAnswer {
  const o = fieldsOf(value);
  return {
    result: readSharedStartResult(o.result),
  };
}
