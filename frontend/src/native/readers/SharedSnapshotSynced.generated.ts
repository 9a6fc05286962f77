// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SharedSnapshotSynced } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readSharedSnapshotSynced(value: unknown): SharedSnapshotSynced {
  const o = fieldsOf(value);
  return {
    lastTurnSeq: readNumberOr(o.lastTurnSeq, 0),
    threadId: readStringOr(o.threadId, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}
