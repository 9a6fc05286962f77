// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineType, SharedNativeBinding } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readSharedNativeBinding(value: unknown): SharedNativeBinding {
  const o = fieldsOf(value);
  return {
    engine: (engineTypeValues.has(o.engine) ? (o.engine as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    threadId: readStringOr(o.threadId, ""),
  };
}
