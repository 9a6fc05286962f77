// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LaunchScriptEntry } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readLaunchScriptEntry(value: unknown): LaunchScriptEntry {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    script: readStringOr(o.script, ""),
    icon: readStringOr(o.icon, ""),
    label: readStringOr(o.label, null),
  };
}
