// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitPrWorkflowResult } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitPrExistingPullRequest } from "./GitPrExistingPullRequest.generated";
import { readGitPrWorkflowStage } from "./GitPrWorkflowStage.generated";

export function readGitPrWorkflowResult(value: unknown): GitPrWorkflowResult {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    status: readStringOr(o.status, ""),
    message: readStringOr(o.message, ""),
    errorCategory: readStringOr(o.errorCategory, null),
    nextActionHint: readStringOr(o.nextActionHint, null),
    prUrl: readStringOr(o.prUrl, null),
    prNumber: readNumberOr(o.prNumber, null),
    existingPr: (isFields(o.existingPr) ? readGitPrExistingPullRequest(o.existingPr) : null),
    retryCommand: readStringOr(o.retryCommand, null),
    stages: readListOr(o.stages, (x) => readGitPrWorkflowStage(x), []),
  };
}
