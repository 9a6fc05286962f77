// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineConfig } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readEngineConfig(value: unknown): EngineConfig {
  const o = fieldsOf(value);
  return {
    binPath: readStringOr(o.binPath, null),
    homeDir: readStringOr(o.homeDir, null),
    customArgs: readStringOr(o.customArgs, null),
    defaultModel: readStringOr(o.defaultModel, null),
  };
}
