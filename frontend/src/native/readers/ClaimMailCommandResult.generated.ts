// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaimMailCommandResult } from "../commands.generated";
import { fieldsOf, isFields } from "./fields.generated";
import { readInboundMailCommand } from "./InboundMailCommand.generated";

export function readClaimMailCommandResult(value: unknown): ClaimMailCommandResult {
  const o = fieldsOf(value);
  return {
    command: (isFields(o.command) ? readInboundMailCommand(o.command) : null),
  };
}
