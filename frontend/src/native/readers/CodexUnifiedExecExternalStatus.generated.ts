// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodexUnifiedExecExternalStatus } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readCodexUnifiedExecExternalStatus(value: unknown): CodexUnifiedExecExternalStatus {
  const o = fieldsOf(value);
  return {
    configPath: readStringOr(o.configPath, null),
    hasExplicitUnifiedExec: readBooleanOr(o.hasExplicitUnifiedExec, false),
    explicitUnifiedExecValue: readBooleanOr(o.explicitUnifiedExecValue, null),
    officialDefaultEnabled: readBooleanOr(o.officialDefaultEnabled, false),
  };
}
