// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { TerminalSessionInfo } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readTerminalSessionInfo(value: unknown): TerminalSessionInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
  };
}
