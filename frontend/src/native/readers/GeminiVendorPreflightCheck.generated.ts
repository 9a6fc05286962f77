// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiVendorPreflightCheck } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readGeminiVendorPreflightCheck(value: unknown): GeminiVendorPreflightCheck {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    status: readStringOr(o.status, ""),
    message: readStringOr(o.message, ""),
  };
}
