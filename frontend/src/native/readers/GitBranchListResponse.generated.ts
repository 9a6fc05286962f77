// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitBranchListResponse } from "../commands.generated";
import { fieldsOf, isFields, readListOr, readStringOr } from "./fields.generated";
import { readBranchInfo } from "./BranchInfo.generated";
import { readGitBranchListDiagnostic } from "./GitBranchListDiagnostic.generated";
import { readGitBranchListItem } from "./GitBranchListItem.generated";

export function readGitBranchListResponse(value: unknown): GitBranchListResponse {
  const o = fieldsOf(value);
  const out: GitBranchListResponse = {
    branches: readListOr(o.branches, (x) => readBranchInfo(x), []),
    currentBranch: readStringOr(o.currentBranch, null),
    localBranches: readListOr(o.localBranches, (x) => readGitBranchListItem(x), []),
    remoteBranches: readListOr(o.remoteBranches, (x) => readGitBranchListItem(x), []),
    repositoryState: readStringOr(o.repositoryState, ""),
  };
  {
    const x = (isFields(o.diagnostic) ? readGitBranchListDiagnostic(o.diagnostic) : undefined);
    if (x !== undefined && x !== null) out.diagnostic = x;
  }
  return out;
}
