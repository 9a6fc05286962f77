// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ConfigModelAnswer } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readConfigModelAnswer(value: unknown): ConfigModelAnswer {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, null),
  };
}
