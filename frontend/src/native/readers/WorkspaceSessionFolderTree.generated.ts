// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionFolderTree } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";
import { readWorkspaceSessionFolder } from "./WorkspaceSessionFolder.generated";

export function readWorkspaceSessionFolderTree(value: unknown): WorkspaceSessionFolderTree {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    folders: readListOr(o.folders, (x) => readWorkspaceSessionFolder(x), []),
  };
}
