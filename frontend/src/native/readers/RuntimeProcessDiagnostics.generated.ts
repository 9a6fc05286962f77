// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimeProcessDiagnostics } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRuntimeProcessDiagnostics(value: unknown): RuntimeProcessDiagnostics {
  const o = fieldsOf(value);
  return {
    rootProcesses: readNumberOr(o.rootProcesses, 0),
    totalProcesses: readNumberOr(o.totalProcesses, 0),
    nodeProcesses: readNumberOr(o.nodeProcesses, 0),
    rootCommand: readStringOr(o.rootCommand, null),
    managedRuntimeProcesses: readNumberOr(o.managedRuntimeProcesses, 0),
    resumeHelperProcesses: readNumberOr(o.resumeHelperProcesses, 0),
    orphanResidueProcesses: readNumberOr(o.orphanResidueProcesses, 0),
  };
}
