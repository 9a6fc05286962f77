// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { NetworkDiagnosis } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readNetworkDiagnosis(value: unknown): NetworkDiagnosis {
  const o = fieldsOf(value);
  return {
    category: readStringOr(o.category, ""),
    proxy: o.proxy,
  };
}
