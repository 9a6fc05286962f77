// The models the composer's model picker offers for an engine: the engine's
// detected catalog, or for Codex the workspace's app-server list. A model the
// user types that no list names is kept as typed.
import { create } from "zustand";
import { asArray, asRecord, asText } from "../answers";
import { errorText, invoke, isAvailable } from "../../native";
import { ENGINES as ENGINE_NAMES, type Engine } from "./reducer";

export interface EngineModel {
  // The name handed to the engine's program.
  model: string;
  label: string;
  description: string | null;
  isDefault: boolean;
}

// Reads `ModelInfo` lists and the app-server's {data: [...]} (whole response
// or its result); entries without a usable name are left out.
export function readModels(answer: unknown): EngineModel[] {
  const r = asRecord(answer);
  const list = Array.isArray(answer) ? answer : asArray(asRecord(r.result).data ?? r.data);
  const seen = new Set<string>();
  return list.flatMap((item) => {
    const m = asRecord(item);
    const model = asText(m.model) || asText(m.id);
    if (!model || seen.has(model)) return [];
    seen.add(model);
    return [{ model, label: asText(m.displayName) || model, description: asText(m.description) || null, isDefault: m.isDefault === true }];
  });
}

interface ModelsState {
  // By "engine" or "codex\nworkspace id".
  lists: Record<string, EngineModel[]>;
  errors: Record<string, string>;
}

export const useEngineModels = create<ModelsState>(() => ({ lists: {}, errors: {} }));

export const modelsKey = (engine: Engine, workspaceId: string) => (engine === "codex" ? `codex\n${workspaceId}` : engine);

const inFlight = new Map<string, Promise<void>>();
// Codex workspaces whose list is detection's, until their app-server lists.
const provisional = new Set<string>();
const askAgain = new Set<string>();

// Loads once per key, again while the list is empty or only provisional;
// `force` asks the engine to detect again. A Codex workspace lists nothing
// before its app-server runs: until then it offers the list detection
// found, the one Settings → Agents names, so every place names one list.
export function loadEngineModels(engine: Engine, workspaceId: string, force = false): Promise<void> {
  const key = modelsKey(engine, workspaceId);
  const held = useEngineModels.getState().lists[key];
  const running = inFlight.get(key);
  if (running) {
    // Asked while a provisional list is being read: once more after it, as
    // the app-server may have started meanwhile.
    if (provisional.has(key) || !held?.length) askAgain.add(key);
    return running;
  }
  if (!force && held?.length && !provisional.has(key)) return Promise.resolve();
  const run = (async () => {
    try {
      let answer: unknown = [];
      if (engine === "codex") {
        if (isAvailable("model_list")) answer = await invoke("model_list", { workspaceId });
        if (readModels(answer).length === 0 && provisional.has(key)) return;
        provisional.delete(key);
        if (readModels(answer).length === 0 && isAvailable("get_engine_models")) {
          answer = await invoke("get_engine_models", { engineType: "codex", forceRefresh: false });
          provisional.add(key);
        }
      } else if (isAvailable("get_engine_models")) answer = await invoke("get_engine_models", { engineType: engine, forceRefresh: force });
      const models = readModels(answer);
      useEngineModels.setState((s) => {
        const errors = { ...s.errors };
        delete errors[key];
        return { lists: { ...s.lists, [key]: models }, errors };
      });
    } catch (error) {
      useEngineModels.setState((s) => ({ lists: { ...s.lists, [key]: s.lists[key] ?? [] }, errors: { ...s.errors, [key]: errorText(error) } }));
    } finally {
      inFlight.delete(key);
      if (askAgain.delete(key)) void loadEngineModels(engine, workspaceId);
    }
  })();
  inFlight.set(key, run);
  return run;
}

// The engine's program changed: its list is asked for again (the native
// side keeps one list per program).
export function forgetEngineModels(engine: Engine): void {
  useEngineModels.setState((s) => {
    const lists = Object.fromEntries(Object.entries(s.lists).filter(([key]) => key !== engine));
    const errors = Object.fromEntries(Object.entries(s.errors).filter(([key]) => key !== engine));
    return { lists, errors };
  });
}

// The list as the composer offers it: where Codex's configuration names a
// model, that one runs when the field is empty, so it (and no other entry)
// is the default, put first when a list that names others does not name it
// (a list not read yet stays empty, so the field says it is loading).
export function withConfiguredDefault(models: readonly EngineModel[], configured: string | null | undefined): EngineModel[] {
  if (!configured || models.length === 0) return [...models];
  const marked = models.map((m) => (m.isDefault === (m.model === configured) ? m : { ...m, isDefault: m.model === configured }));
  return marked.some((m) => m.isDefault) ? marked : [{ model: configured, label: configured, description: null, isDefault: true }, ...marked];
}

// The models an engine's row names wherever a table shows them, as the
// composer offers them: the engine's own list when it gave one (for Codex,
// the app-server of the workspace named), else what detection found. The
// default model carries " *": for Codex the one its configuration names,
// when it names one, as that is the one a turn runs with. OpenCode's runs
// the model of its own configuration (the project's or the user's), which
// its list cannot tell: no entry of it is starred, as the composer badges
// none.
export function shownModelNames(
  engine: string,
  detected: readonly { id?: string; displayName: string; isDefault: boolean }[],
  lists: Readonly<Record<string, readonly EngineModel[]>>,
  workspaceId: string | null,
  configured: string | null = null,
): string[] {
  const known = (ENGINE_NAMES as readonly string[]).includes(engine) ? (engine as Engine) : null;
  const listed = known && (known !== "codex" || workspaceId) ? lists[modelsKey(known, workspaceId ?? "")] : undefined;
  const star = (isDefault: boolean) => (isDefault && engine !== "opencode" ? " *" : "");
  if (listed?.length) return withConfiguredDefault(listed, configured).map((m) => m.label + star(m.isDefault));
  return detected.map((m) => m.displayName + star(configured ? m.id === configured : m.isDefault));
}

// What the menu's model key steps through: exactly what the composer's model
// menu offers, its list's entries in their order. A typed model or the
// default field is where a cycle starts, never a stop of it (the menu
// offers neither); Claude lists only the models its settings name.
export function modelCycle(models: readonly EngineModel[]): string[] {
  return models.map((m) => m.model);
}

// ---- Codex: the model its configuration names, and its collaboration modes ----

interface CodexChoicesState {
  // By workspace id: the configured model (null: none named).
  configModel: Record<string, string | null>;
  // By workspace id: the modes Codex offers; absent until it answered.
  modes: Record<string, { mode: string; label: string }[]>;
}

export const useCodexChoices = create<CodexChoicesState>(() => ({ configModel: {}, modes: {} }));

export async function loadCodexConfigModel(workspaceId: string): Promise<void> {
  if (!isAvailable("get_config_model") || workspaceId in useCodexChoices.getState().configModel) return;
  try {
    const model = asText(asRecord(await invoke("get_config_model", { workspaceId })).model);
    useCodexChoices.setState((s) => ({ configModel: { ...s.configModel, [workspaceId]: model?.trim() || null } }));
  } catch {
    // No configuration to read: the field keeps its plain placeholder.
  }
}

// The app-server's {result: {data: [{name, mode}]}}; entries without a mode
// (presets Codex cannot be asked for by kind) are left out.
export function readCollaborationModes(answer: unknown): { mode: string; label: string }[] {
  const r = asRecord(answer);
  const seen = new Set<string>();
  return asArray(asRecord(r.result).data ?? r.data).flatMap((item) => {
    const m = asRecord(item);
    const mode = asText(m.mode);
    if (!mode || seen.has(mode)) return [];
    seen.add(mode);
    return [{ mode, label: asText(m.name) || mode }];
  });
}

// Asked only of a running Codex (the command never starts one); a
// degraded or empty answer leaves the composer's own list.
export async function loadCollaborationModes(workspaceId: string): Promise<void> {
  if (!isAvailable("collaboration_mode_list") || useCodexChoices.getState().modes[workspaceId]) return;
  try {
    const modes = readCollaborationModes(await invoke("collaboration_mode_list", { workspaceId }));
    if (modes.length) useCodexChoices.setState((s) => ({ modes: { ...s.modes, [workspaceId]: modes } }));
  } catch {
    // The composer's own list stays.
  }
}
