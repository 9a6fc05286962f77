// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSessionFolder } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceSessionFolder(value: unknown): WorkspaceSessionFolder {
  const o = fieldsOf(value);
  const out: WorkspaceSessionFolder = {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    name: readStringOr(o.name, ""),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
  {
    const x = readStringOr(o.parentId, undefined);
    if (x !== undefined && x !== null) out.parentId = x;
  }
  return out;
}
