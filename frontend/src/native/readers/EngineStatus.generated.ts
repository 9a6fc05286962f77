// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { EngineStatus, EngineType } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readEngineFeatures } from "./EngineFeatures.generated";
import { readModelInfo } from "./ModelInfo.generated";

const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);

export function readEngineStatus(value: unknown): EngineStatus {
  const o = fieldsOf(value);
  return {
    engineType: (engineTypeValues.has(o.engineType) ? (o.engineType as EngineType) : "claude"),
    installed: readBooleanOr(o.installed, false),
    version: readStringOr(o.version, null),
    binPath: readStringOr(o.binPath, null),
    homeDir: readStringOr(o.homeDir, null),
    models: readListOr(o.models, (x) => readModelInfo(x), []),
    defaultModel: readStringOr(o.defaultModel, null),
    features: readEngineFeatures(o.features),
    error: readStringOr(o.error, null),
  };
}
