// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { NativeProcessFailureRecord } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readNativeProcessFailureRecord(value: unknown): NativeProcessFailureRecord {
  const o = fieldsOf(value);
  const out: NativeProcessFailureRecord = {
    timestamp: readNumberOr(o.timestamp, 0),
    kind: readStringOr(o.kind, ""),
    kindRaw: readNumberOr(o.kindRaw, 0),
    recoveryAction: readStringOr(o.recoveryAction, ""),
    recoveryAttempt: readNumberOr(o.recoveryAttempt, 0),
    recoveryDelayMs: readNumberOr(o.recoveryDelayMs, 0),
  };
  {
    const x = readNumberOr(o.reasonRaw, undefined);
    if (x !== undefined && x !== null) out.reasonRaw = x;
  }
  {
    const x = readNumberOr(o.exitCode, undefined);
    if (x !== undefined && x !== null) out.exitCode = x;
  }
  {
    const x = readStringOr(o.processDescription, undefined);
    if (x !== undefined && x !== null) out.processDescription = x;
  }
  return out;
}
