// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DaemonControlStatus } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readDaemonControlStatus(value: unknown): DaemonControlStatus {
  const o = fieldsOf(value);
  const out: DaemonControlStatus = {
    running: readBooleanOr(o.running, false),
    host: readStringOr(o.host, ""),
  };
  {
    const x = readStringOr(o.lastError, undefined);
    if (x !== undefined && x !== null) out.lastError = x;
  }
  return out;
}
