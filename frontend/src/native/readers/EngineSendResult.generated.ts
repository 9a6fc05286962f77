// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineSendResult } from "../commands.generated";
import { fieldsOf, isFields, readStringOr } from "./fields.generated";
import { readClaudeModelResolution } from "./ClaudeModelResolution.generated";
import { readEngineStartedTurn } from "./EngineStartedTurn.generated";

export function readEngineSendResult(value: unknown): EngineSendResult {
  const o = fieldsOf(value);
  const out: EngineSendResult = {
    turn: readEngineStartedTurn(o.turn),
  };
  {
    const x = (isFields(o.modelResolution) ? readClaudeModelResolution(o.modelResolution) : undefined);
    if (x !== undefined && x !== null) out.modelResolution = x;
  }
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}
