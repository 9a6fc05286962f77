// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { TerminalOutput } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readTerminalOutput(value: unknown): TerminalOutput {
  const o = fieldsOf(value);
  const out: TerminalOutput = {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    data: readStringOr(o.data, ""),
  };
  {
    const x = readNumberOr(o.seq, undefined);
    if (x !== undefined && x !== null) out.seq = x;
  }
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}
