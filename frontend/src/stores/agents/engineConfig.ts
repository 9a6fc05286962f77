// The per-engine configuration of Gemini and OpenCode: program path, home
// folder, extra arguments and default model. The native side keeps it in
// memory only, so the page keeps the last saved one in the "app" client
// store and hands it over again when it starts.
import { asRecord, asText } from "../answers";
import { invoke, isAvailable, type Answer } from "../../native";
import { patchClientStore, readClientValue } from "../clientStore";
import { forgetEngineModels } from "../conversations/models";

export const CONFIGURABLE_ENGINES = ["gemini", "opencode"] as const;
export type ConfigurableEngine = (typeof CONFIGURABLE_ENGINES)[number];

export type EngineConfig = NonNullable<Answer<"get_engine_config">>;

export const EMPTY_ENGINE_CONFIG: EngineConfig = { binPath: null, homeDir: null, customArgs: null, defaultModel: null };

const trimmed = (value: unknown): string | null => {
  const text = asText(value)?.trim();
  return text ? text : null;
};

export function readEngineConfig(answer: unknown): EngineConfig {
  const r = asRecord(answer);
  return { binPath: trimmed(r.binPath), homeDir: trimmed(r.homeDir), customArgs: trimmed(r.customArgs), defaultModel: trimmed(r.defaultModel) };
}

export const engineConfigAvailable = () => isAvailable("get_engine_config") && isAvailable("set_engine_config");

export async function loadEngineConfig(engine: ConfigurableEngine): Promise<EngineConfig> {
  return readEngineConfig(await invoke("get_engine_config", { engineType: engine }));
}

function storedConfigs(): Partial<Record<ConfigurableEngine, EngineConfig>> {
  const doc = asRecord(readClientValue<unknown>("app", "engineConfigs", null));
  const out: Partial<Record<ConfigurableEngine, EngineConfig>> = {};
  for (const engine of CONFIGURABLE_ENGINES) if (doc[engine]) out[engine] = readEngineConfig(doc[engine]);
  return out;
}

// Blank fields are sent as absent: the engine's own default then applies.
export async function saveEngineConfig(engine: ConfigurableEngine, config: EngineConfig): Promise<EngineConfig> {
  const clean = readEngineConfig(config);
  await invoke("set_engine_config", { engineType: engine, config: clean });
  forgetEngineModels(engine);
  patchClientStore("app", { engineConfigs: { ...storedConfigs(), [engine]: clean } });
  return clean;
}

// At start: the saved configurations, for the engines that have one.
export async function applyStoredEngineConfigs(): Promise<void> {
  if (!engineConfigAvailable()) return;
  const stored = storedConfigs();
  await Promise.all(
    CONFIGURABLE_ENGINES.filter((engine) => stored[engine]).map((engine) => invoke("set_engine_config", { engineType: engine, config: stored[engine] as EngineConfig })),
  );
}
