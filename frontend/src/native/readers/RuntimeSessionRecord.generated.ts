// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimeSessionRecord } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readRuntimeSessionRecord(value: unknown): RuntimeSessionRecord {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    status: readStringOr(o.status, ""),
    commandPreview: readStringOr(o.commandPreview, null),
    profileId: readStringOr(o.profileId, null),
    detectedStack: readStringOr(o.detectedStack, null),
    startedAtMs: readNumberOr(o.startedAtMs, null),
    stoppedAtMs: readNumberOr(o.stoppedAtMs, null),
    exitCode: readNumberOr(o.exitCode, null),
    error: readStringOr(o.error, null),
  };
}
