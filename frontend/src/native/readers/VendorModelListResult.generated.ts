// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { VendorModelListResult } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readVendorModelListResult(value: unknown): VendorModelListResult {
  const o = fieldsOf(value);
  return {
    models: readListOr(o.models, (x) => readStringOr(x, ""), []),
    endpoint: readStringOr(o.endpoint, ""),
  };
}
