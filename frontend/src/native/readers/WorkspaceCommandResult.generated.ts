// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceCommandResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readWorkspaceCommandResult(value: unknown): WorkspaceCommandResult {
  const o = fieldsOf(value);
  return {
    command: readListOr(o.command, (x) => readStringOr(x, ""), []),
    exitCode: readNumberOr(o.exitCode, -1),
    success: readBooleanOr(o.success, false),
    stdout: readStringOr(o.stdout, ""),
    stderr: readStringOr(o.stderr, ""),
  };
}
