// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GeminiVendorPreflightResult } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readGeminiVendorPreflightCheck } from "./GeminiVendorPreflightCheck.generated";

export function readGeminiVendorPreflightResult(value: unknown): GeminiVendorPreflightResult {
  const o = fieldsOf(value);
  return {
    checks: readListOr(o.checks, (x) => readGeminiVendorPreflightCheck(x), []),
  };
}
