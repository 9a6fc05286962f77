// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ActiveProcessWorkspace } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readRegisteredProcess } from "./RegisteredProcess.generated";

export function readActiveProcessWorkspace(value: unknown): ActiveProcessWorkspace {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    activeProcessIds: readListOr(o.activeProcessIds, (x) => readNumberOr(x, 0), []),
    registeredActiveProcesses: readListOr(o.registeredActiveProcesses, (x) => readRegisteredProcess(x), []),
  };
}
