// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { PrewarmAnswer } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readPrewarmAnswer(value: unknown): PrewarmAnswer {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, "claude"),
    prewarmedSessionId: readStringOr(o.prewarmedSessionId, null),
  };
}
