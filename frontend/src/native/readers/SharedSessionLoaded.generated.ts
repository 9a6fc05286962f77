// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineType, SharedSessionLoaded } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readSharedSessionLoaded(value: unknown): SharedSessionLoaded {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    id: readStringOr(o.id, ""),
    items: readListOr(o.items, (x) => x, []),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
    title: readStringOr(o.title, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}
