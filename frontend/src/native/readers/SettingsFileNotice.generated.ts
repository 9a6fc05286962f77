// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SettingsFileNotice } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readSettingsFileNotice(value: unknown): SettingsFileNotice {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    problem: readStringOr(o.problem, null),
  };
}
