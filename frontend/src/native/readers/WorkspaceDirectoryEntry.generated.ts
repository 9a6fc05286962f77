// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceDirectoryChildState, WorkspaceDirectoryEntry, WorkspaceDirectorySpecialKind } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

const workspaceDirectoryChildStateValues: ReadonlySet<unknown> = new Set(["unknown", "loaded", "empty", "partial"]);
const workspaceDirectorySpecialKindValues: ReadonlySet<unknown> = new Set(["dependency", "build_artifact"]);

export function readWorkspaceDirectoryEntry(value: unknown): WorkspaceDirectoryEntry {
  const o = fieldsOf(value);
  const out: WorkspaceDirectoryEntry = {
    path: readStringOr(o.path, ""),
    child_state: (workspaceDirectoryChildStateValues.has(o.child_state) ? (o.child_state as WorkspaceDirectoryChildState) : "unknown"),
    has_more: readBooleanOr(o.has_more, false),
  };
  {
    const x = (workspaceDirectorySpecialKindValues.has(o.special_kind) ? (o.special_kind as WorkspaceDirectorySpecialKind) : undefined);
    if (x !== undefined && x !== null) out.special_kind = x;
  }
  return out;
}
