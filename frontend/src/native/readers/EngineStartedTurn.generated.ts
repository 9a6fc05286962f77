// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineStartedTurn } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readEngineStartedTurn(value: unknown): EngineStartedTurn {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    status: readStringOr(o.status, "started"),
  };
}
