// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionFolderMutation } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readWorkspaceSessionFolder } from "./WorkspaceSessionFolder.generated";

export function readWorkspaceSessionFolderMutation(value: unknown): WorkspaceSessionFolderMutation {
  const o = fieldsOf(value);
  return {
    folder: readWorkspaceSessionFolder(o.folder),
  };
}
