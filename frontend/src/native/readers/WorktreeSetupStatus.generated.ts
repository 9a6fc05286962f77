// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorktreeSetupStatus } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readWorktreeSetupStatus(value: unknown): WorktreeSetupStatus {
  const o = fieldsOf(value);
  return {
    shouldRun: readBooleanOr(o.shouldRun, false),
    script: readStringOr(o.script, null),
  };
}
