// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DetachedExternalMonitorStatus } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readDetachedExternalMonitorStatus(value: unknown): DetachedExternalMonitorStatus {
  const o = fieldsOf(value);
  return {
    mode: readStringOr(o.mode, ""),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}
