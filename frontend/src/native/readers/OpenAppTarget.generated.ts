// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenAppTarget } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readOpenAppTarget(value: unknown): OpenAppTarget {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    kind: readStringOr(o.kind, ""),
    appName: readStringOr(o.appName, null),
    command: readStringOr(o.command, null),
    args: readListOr(o.args, (x) => readStringOr(x, ""), []),
  };
}
