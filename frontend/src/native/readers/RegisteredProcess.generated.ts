// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RegisteredProcess } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readRegisteredProcess(value: unknown): RegisteredProcess {
  const o = fieldsOf(value);
  return {
    pid: readNumberOr(o.pid, 0),
    registeredAgeMs: readNumberOr(o.registeredAgeMs, 0),
  };
}
