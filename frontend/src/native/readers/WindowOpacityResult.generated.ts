// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WindowOpacityResult } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readWindowOpacityResult(value: unknown): WindowOpacityResult {
  const o = fieldsOf(value);
  return {
    requestedOpacity: readNumberOr(o.requestedOpacity, 1.0),
    appliedOpacity: readNumberOr(o.appliedOpacity, 1.0),
    applied: readBooleanOr(o.applied, false),
    platform: readStringOr(o.platform, ""),
    reason: readStringOr(o.reason, null),
  };
}
