// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { TerminalExit } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readTerminalExit(value: unknown): TerminalExit {
  const o = fieldsOf(value);
  const out: TerminalExit = {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    reason: readStringOr(o.reason, ""),
  };
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = readNumberOr(o.exitCode, undefined);
    if (x !== undefined && x !== null) out.exitCode = x;
  }
  return out;
}
