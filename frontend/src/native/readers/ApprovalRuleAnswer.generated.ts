// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ApprovalRuleAnswer } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readApprovalRuleAnswer(value: unknown): ApprovalRuleAnswer {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, true),
    rulesPath: readStringOr(o.rulesPath, ""),
  };
}
