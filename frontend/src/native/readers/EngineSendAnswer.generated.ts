// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineSendAnswer } from "../commands.generated";
import { fieldsOf, isFields, readStringOr } from "./fields.generated";
import { readClaudeModelResolution } from "./ClaudeModelResolution.generated";
import { readEngineSendResult } from "./EngineSendResult.generated";
import { readEngineStartedTurn } from "./EngineStartedTurn.generated";

export function readEngineSendAnswer(value: unknown): EngineSendAnswer {
  const o = fieldsOf(value);
  const out: EngineSendAnswer = {
    engine: readStringOr(o.engine, ""),
  };
  {
    const x = readStringOr(o.delegateTo, undefined);
    if (x !== undefined && x !== null) out.delegateTo = x;
  }
  {
    const x = (isFields(o.modelResolution) ? readClaudeModelResolution(o.modelResolution) : undefined);
    if (x !== undefined && x !== null) out.modelResolution = x;
  }
  {
    const x = (isFields(o.result) ? readEngineSendResult(o.result) : undefined);
    if (x !== undefined && x !== null) out.result = x;
  }
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = (isFields(o.turn) ? readEngineStartedTurn(o.turn) : undefined);
    if (x !== undefined && x !== null) out.turn = x;
  }
  return out;
}
