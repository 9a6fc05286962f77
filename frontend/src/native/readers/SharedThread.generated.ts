// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineType, SharedThread } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readSharedThread(value: unknown): SharedThread {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    nativeThreadIds: readListOr(o.nativeThreadIds, (x) => readStringOr(x, ""), []),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadKind: readStringOr(o.threadKind, "shared"),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}
