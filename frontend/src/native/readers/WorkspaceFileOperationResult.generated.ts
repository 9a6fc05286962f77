// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceFileItemKind, WorkspaceFileOperationResult } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const workspaceFileItemKindValues: ReadonlySet<unknown> = new Set(["file", "folder"]);

export function readWorkspaceFileOperationResult(value: unknown): WorkspaceFileOperationResult {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    kind: (workspaceFileItemKindValues.has(o.kind) ? (o.kind as WorkspaceFileItemKind) : "file"),
  };
}
