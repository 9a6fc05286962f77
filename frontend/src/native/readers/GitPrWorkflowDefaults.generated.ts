// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitPrWorkflowDefaults } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readGitPrWorkflowDefaults(value: unknown): GitPrWorkflowDefaults {
  const o = fieldsOf(value);
  return {
    upstreamRepo: readStringOr(o.upstreamRepo, ""),
    baseBranch: readStringOr(o.baseBranch, ""),
    headOwner: readStringOr(o.headOwner, ""),
    headBranch: readStringOr(o.headBranch, ""),
    title: readStringOr(o.title, ""),
    body: readStringOr(o.body, ""),
    commentBody: readStringOr(o.commentBody, ""),
    canCreate: readBooleanOr(o.canCreate, false),
    disabledReason: readStringOr(o.disabledReason, null),
  };
}
