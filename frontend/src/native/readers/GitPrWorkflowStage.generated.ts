// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitPrWorkflowStage } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGitPrWorkflowStage(value: unknown): GitPrWorkflowStage {
  const o = fieldsOf(value);
  return {
    key: readStringOr(o.key, ""),
    status: readStringOr(o.status, ""),
    detail: readStringOr(o.detail, ""),
    command: readStringOr(o.command, null),
    stdout: readStringOr(o.stdout, null),
    stderr: readStringOr(o.stderr, null),
  };
}
