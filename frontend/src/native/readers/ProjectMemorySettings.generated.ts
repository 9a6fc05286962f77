// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemorySettings } from "../commands.generated";
import { fieldsOf, readBooleanOr, readMapOr, readStringOr } from "./fields.generated";
import { readWorkspaceMemoryOverride } from "./WorkspaceMemoryOverride.generated";

export function readProjectMemorySettings(value: unknown): ProjectMemorySettings {
  const o = fieldsOf(value);
  return {
    autoEnabled: readBooleanOr(o.autoEnabled, true),
    captureMode: readStringOr(o.captureMode, "balanced"),
    dedupeEnabled: readBooleanOr(o.dedupeEnabled, true),
    desensitizeEnabled: readBooleanOr(o.desensitizeEnabled, true),
    workspaceOverrides: readMapOr(o.workspaceOverrides, (x) => readWorkspaceMemoryOverride(x), {}),
  };
}
