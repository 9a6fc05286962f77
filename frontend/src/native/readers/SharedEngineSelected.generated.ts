// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineType, SharedEngineSelected } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readSharedEngineSelected(value: unknown): SharedEngineSelected {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
  };
}
