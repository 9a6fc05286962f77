// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OsChildLiveness } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readOsChildLiveness(value: unknown): OsChildLiveness {
  const o = fieldsOf(value);
  return {
    evidenceClass: readStringOr(o.evidenceClass, "unsupported"),
    sampledAfterCloseMs: readNumberOr(o.sampledAfterCloseMs, 0),
    sampledOsChildCount: readNumberOr(o.sampledOsChildCount, null),
    sampler: readStringOr(o.sampler, null),
    rationale: readStringOr(o.rationale, ""),
  };
}
