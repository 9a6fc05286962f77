// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceGroup } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceGroup(value: unknown): WorkspaceGroup {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    sortOrder: readNumberOr(o.sortOrder, null),
    copiesFolder: readStringOr(o.copiesFolder, null),
  };
}
