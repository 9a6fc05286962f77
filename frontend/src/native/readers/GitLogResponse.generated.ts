// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GitLogResponse } from "../commands.generated";
import { fieldsOf, isFields, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readGitLogEntry } from "./GitLogEntry.generated";
import { readPayloadBudgetMetadata } from "./PayloadBudgetMetadata.generated";

export function readGitLogResponse(value: unknown): GitLogResponse {
  const o = fieldsOf(value);
  const out: GitLogResponse = {
    total: readNumberOr(o.total, 0),
    entries: readListOr(o.entries, (x) => readGitLogEntry(x), []),
    ahead: readNumberOr(o.ahead, 0),
    behind: readNumberOr(o.behind, 0),
    aheadEntries: readListOr(o.aheadEntries, (x) => readGitLogEntry(x), []),
    behindEntries: readListOr(o.behindEntries, (x) => readGitLogEntry(x), []),
    upstream: readStringOr(o.upstream, null),
  };
  {
    const x = (isFields(o.payloadBudget) ? readPayloadBudgetMetadata(o.payloadBudget) : undefined);
    if (x !== undefined && x !== null) out.payloadBudget = x;
  }
  return out;
}
