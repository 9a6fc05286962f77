// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceInfo, WorkspaceKind } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readStringOr } from "./fields.generated";
import { readWorkspaceSettings } from "./WorkspaceSettings.generated";
import { readWorktreeInfo } from "./WorktreeInfo.generated";

const workspaceKindValues: ReadonlySet<unknown> = new Set(["main", "worktree"]);

export function readWorkspaceInfo(value: unknown): WorkspaceInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    connected: readBooleanOr(o.connected, false),
    codex_bin: readStringOr(o.codex_bin, null),
    kind: (workspaceKindValues.has(o.kind) ? (o.kind as WorkspaceKind) : "main"),
    parentId: readStringOr(o.parentId, null),
    worktree: (isFields(o.worktree) ? readWorktreeInfo(o.worktree) : null),
    settings: readWorkspaceSettings(o.settings),
  };
}
