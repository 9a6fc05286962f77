// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionBatchMutationResponse } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readWorkspaceSessionBatchMutationResult } from "./WorkspaceSessionBatchMutationResult.generated";

export function readWorkspaceSessionBatchMutationResponse(value: unknown): WorkspaceSessionBatchMutationResponse {
  const o = fieldsOf(value);
  return {
    results: readListOr(o.results, (x) => readWorkspaceSessionBatchMutationResult(x), []),
  };
}
