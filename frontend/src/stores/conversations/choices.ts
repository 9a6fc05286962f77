// The composer's choices: a new conversation's access mode, model and effort,
// the ones kept per session and per engine, the menu's cycles, and Claude's
// process warmed ahead with them.
import { create } from "zustand";
import { invoke, isAvailable } from "../../native";
import { readClientValue, patchClientStore, replaceClientStore, useClientStores } from "../clientStore";
import { updateSettings, useSettings } from "../settings";
import { modelsKey, useEngineModels } from "./models";
import { conversation, patch, type ComposerChoice, type Conversation } from "./record";
import type { Engine } from "./reducer";
import { sessionOfConversation, useConversations } from "./state";

export const DEFAULT_CHOICE: ComposerChoice = { model: null, accessMode: "current", effort: null, collaboration: "default" };
export const ACCESS_MODES = ["current", "default", "read-only", "full-access"] as const;
export const EFFORTS = [null, "low", "medium", "high"] as const;
export const COLLABORATION_MODES = ["default", "plan"] as const;

// The model and effort last chosen in a composer, kept per engine: a model
// typed for one agent means nothing to another.
type PerEngine = Partial<Record<Engine, string | null>>;
const perEngine = (name: "modelsByEngine" | "effortsByEngine"): PerEngine => {
  const value = readClientValue<unknown>("composer", name, null);
  return value && typeof value === "object" && !Array.isArray(value) ? (value as PerEngine) : {};
};

export function rememberedFor(engine: Engine | null): { model: string | null; effort: string | null; modelEngine: Engine | null } {
  const settings = useSettings.getState().settings;
  const models = perEngine("modelsByEngine");
  const efforts = perEngine("effortsByEngine");
  // Before choices were kept per engine: the one model the settings kept,
  // for the engine it was chosen for only.
  const legacyModel = settings?.lastComposerModelId;
  const legacyEngine = readClientValue<unknown>("composer", "lastModelEngine", null);
  const model = engine && engine in models ? models[engine] : engine && legacyEngine === engine ? legacyModel : null;
  const effort = engine && engine in efforts ? efforts[engine] : Object.keys(efforts).length === 0 ? settings?.lastComposerReasoningEffort : null;
  const kept = typeof model === "string" && model.trim() ? model : null;
  return {
    model: kept,
    effort: typeof effort === "string" && (EFFORTS as readonly (string | null)[]).includes(effort) ? effort : null,
    modelEngine: kept ? engine : null,
  };
}

// A new conversation's choices: its access mode is the one the settings name
// for new conversations (when it is one the composer knows); its model and
// effort the ones last chosen in a composer for its engine.
export function initialChoice(engine: Engine | null = null): ComposerChoice {
  const settings = useSettings.getState().settings;
  const mode = settings?.defaultAccessMode;
  const known = typeof mode === "string" && (ACCESS_MODES as readonly string[]).includes(mode);
  return { ...DEFAULT_CHOICE, accessMode: known ? mode : DEFAULT_CHOICE.accessMode, ...rememberedFor(engine) };
}

// The composer's choices of each session, kept so that a reload, a session
// opened again or another browser on the same daemon continues in the access
// mode, model and effort chosen for it. Each session's choice is a member of
// its own, so two browsers keeping choices of different sessions do not undo
// each other's; the newest few hundred are kept.
const KEPT_CHOICES = 300;
const CHOICE_PREFIX = "choiceOf:";
export type KeptChoice = ComposerChoice & { at: number };

export function choiceKey(workspaceId: string, engine: string, sessionId: string): string {
  const bare = sessionId.startsWith(`${engine}:`) ? sessionId.slice(engine.length + 1) : sessionId;
  return `${workspaceId}\n${engine}:${bare}`;
}

// Choices kept before each had a member of its own.
function legacyChoices(): Record<string, unknown> {
  const value = readClientValue<unknown>("composer", "choicesBySession", null);
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function storedChoice(key: string): Partial<KeptChoice> | undefined {
  const own = readClientValue<unknown>("composer", CHOICE_PREFIX + key, null);
  const kept = own && typeof own === "object" ? own : legacyChoices()[key];
  return kept && typeof kept === "object" ? (kept as Partial<KeptChoice>) : undefined;
}

// The kept choice, when it is one the composer still knows.
export function keptChoice(workspaceId: string, engine: Engine, sessionId: string): ComposerChoice | null {
  return choiceFrom(storedChoice(choiceKey(workspaceId, engine, sessionId)), engine);
}

// A choice read back (from the store, from a kept tab), when it is one the
// composer still knows; its model is taken as chosen for `engine`.
export function choiceFrom(value: unknown, engine: Engine): ComposerChoice | null {
  const kept = value && typeof value === "object" && !Array.isArray(value) ? (value as Partial<KeptChoice>) : null;
  if (!kept || !(ACCESS_MODES as readonly unknown[]).includes(kept.accessMode)) return null;
  const model = typeof kept.model === "string" && kept.model.trim() ? kept.model : null;
  return {
    accessMode: kept.accessMode as string,
    model,
    modelEngine: model ? engine : null,
    effort: (EFFORTS as readonly unknown[]).includes(kept.effort) ? (kept.effort as string | null) : null,
    collaboration: (COLLABORATION_MODES as readonly unknown[]).includes(kept.collaboration) ? (kept.collaboration as string) : DEFAULT_CHOICE.collaboration,
  };
}

// Past twice the kept number, the store is written again with the newest.
function trimChoices(): void {
  const doc = useClientStores.getState().docs.composer ?? {};
  const own = Object.entries(doc).filter(([name]) => name.startsWith(CHOICE_PREFIX));
  if (own.length <= 2 * KEPT_CHOICES) return;
  const at = (v: unknown) => ((v as KeptChoice | null)?.at ?? 0);
  const dropped = new Set(own.sort(([, a], [, b]) => at(b) - at(a)).slice(KEPT_CHOICES).map(([name]) => name));
  void replaceClientStore("composer", Object.fromEntries(Object.entries(doc).filter(([name]) => !dropped.has(name))));
}

function keepChoice(c: Conversation): void {
  const session = sessionOfConversation(c);
  if (!session) return;
  const key = choiceKey(c.workspaceId, session.engine, session.sessionId);
  const { accessMode, model, effort, collaboration } = c.choice;
  const before = storedChoice(key);
  if (before && before.accessMode === accessMode && before.model === model && before.effort === effort && before.collaboration === collaboration) return;
  const at = Date.now();
  patchClientStore("composer", { [CHOICE_PREFIX + key]: { accessMode, model, effort, collaboration, at } });
  choiceSeen(key, at);
  trimChoices();
}

// The newest kept choice this page wrote or took, per session: a choice
// read from the store that is newer was made on another page.
const seenAt = new Map<string, number>();
export function choiceSeen(key: string, at: number): void {
  if (at > (seenAt.get(key) ?? 0)) seenAt.set(key, at);
}
export const choiceSeenAt = (key: string): number => seenAt.get(key) ?? 0;

// A fork goes on as its parent was going: the parent's access mode, model
// and effort (as its open conversation holds them, else as kept) are the
// fork's.
export function inheritChoice(workspaceId: string, engine: Engine, fromSessionId: string, toSessionId: string): void {
  const open = Object.values(useConversations.getState().byKey).find((c) => {
    const s = c.workspaceId === workspaceId ? sessionOfConversation(c) : null;
    return s?.engine === engine && choiceKey(workspaceId, engine, s.sessionId) === choiceKey(workspaceId, engine, fromSessionId);
  });
  const from = open?.choice ?? keptChoice(workspaceId, engine, fromSessionId);
  if (!from) return;
  const { accessMode, model, effort, collaboration } = from;
  const key = choiceKey(workspaceId, engine, toSessionId);
  const at = Date.now();
  patchClientStore("composer", { [CHOICE_PREFIX + key]: { accessMode, model, effort, collaboration, at } });
  choiceSeen(key, at);
}

// Every conversation whose session or choice changed keeps its choice,
// whichever way it changed (a choice, a first answer, a rewind).
let keeping: (() => void) | null = null;
export function installChoiceKeeping(): void {
  keeping ??= useConversations.subscribe((now, before) => {
    for (const [key, c] of Object.entries(now.byKey)) {
      const old = before.byKey[key];
      if (old && old.choice === c.choice && old.threadId === c.threadId && old.view.sessionId === c.view.sessionId) continue;
      keepChoice(c);
    }
  });
}

// The model a turn of `engine` is sent: the one chosen for it, or one its
// own list names; none (its default) otherwise.
export function modelToSend(choice: ComposerChoice, engine: Engine, listed: readonly string[]): string | null {
  const model = choice.model?.trim() || null;
  if (!model) return null;
  return choice.modelEngine === engine || listed.includes(model) ? model : null;
}

export function sentModel(c: Pick<Conversation, "choice" | "engine" | "workspaceId">): string | null {
  const listed = (useEngineModels.getState().lists[modelsKey(c.engine, c.workspaceId)] ?? []).map((m) => m.model);
  return modelToSend(c.choice, c.engine, listed);
}

// The composer's model or effort, chosen by the person: the conversation
// takes it and the client store keeps it, per engine, for the next new
// conversation of that engine (the settings keep the last one too).
export async function chooseRemembered(key: string, change: { model?: string | null; effort?: string | null }): Promise<void> {
  setChoice(key, change);
  const c = conversation(key);
  if (!c) return;
  if ("model" in change) patchClientStore("composer", { lastModelEngine: c.engine, modelsByEngine: { ...perEngine("modelsByEngine"), [c.engine]: change.model?.trim() || null } });
  if ("effort" in change) patchClientStore("composer", { effortsByEngine: { ...perEngine("effortsByEngine"), [c.engine]: change.effort ?? null } });
  if (!useSettings.getState().settings) return;
  if ("model" in change) rememberedChange.lastComposerModelId = change.model?.trim() || null;
  if ("effort" in change) rememberedChange.lastComposerReasoningEffort = change.effort ?? null;
  // A model typed letter by letter is saved once the typing pauses.
  if (rememberTimer) clearTimeout(rememberTimer);
  rememberTimer = setTimeout(() => {
    rememberTimer = null;
    const pending = { ...rememberedChange };
    for (const k of Object.keys(rememberedChange)) delete rememberedChange[k as keyof typeof rememberedChange];
    updateSettings((current) => ({ ...current, ...pending })).catch(() => {
      // The choice holds for this conversation all the same.
    });
  }, REMEMBER_PAUSE_MS);
}

const REMEMBER_PAUSE_MS = 500;
let rememberTimer: ReturnType<typeof setTimeout> | null = null;
const rememberedChange: { lastComposerModelId?: string | null; lastComposerReasoningEffort?: string | null } = {};

export function setChoice(key: string, change: Partial<ComposerChoice>): void {
  // A model set here is chosen for the conversation's engine.
  patch(key, (c) => ({ choice: { ...c.choice, ...("model" in change && !("modelEngine" in change) ? { modelEngine: c.engine } : {}), ...change } }));
}

function nextOf<T>(values: readonly T[], current: T): T {
  const at = values.indexOf(current);
  return values[(at + 1) % values.length]!;
}

export type CycledChoice = "access" | "reasoning" | "collaboration" | "model";

// The last choice a key changed, per conversation: the composer says it
// where it is seen and read out. `value` is the choice's new value; none
// with `unchanged` when the key had nothing to choose from.
export interface KeyedChoice {
  what: CycledChoice;
  value: string | null;
  unchanged: boolean;
  seq: number;
}
export const useKeyedChoices = create<{ byKey: Record<string, KeyedChoice> }>(() => ({ byKey: {} }));
let keyedSeq = 0;
function announce(key: string, what: CycledChoice, value: string | null, unchanged = false): void {
  useKeyedChoices.setState((s) => ({ byKey: { ...s.byKey, [key]: { what, value, unchanged, seq: ++keyedSeq } } }));
}

// The menu's cycle commands (and their keys); each change is announced.
// `defaultModel` is the model an empty field runs with, where it is known:
// the model key's first step goes on from it, not back to the list's first.
export function cycleChoice(key: string, what: CycledChoice, models: readonly string[] = [], defaultModel: string | null = null): void {
  const c = conversation(key);
  if (!c) return;
  const choice = c.choice;
  if (what === "access") {
    const accessMode = nextOf(ACCESS_MODES as readonly string[], choice.accessMode);
    setChoice(key, { accessMode });
    announce(key, what, accessMode);
  } else if (what === "reasoning") {
    const effort = nextOf(EFFORTS as readonly (string | null)[], choice.effort);
    void chooseRemembered(key, { effort });
    announce(key, what, effort);
  } else if (what === "collaboration") {
    // Codex's collaboration modes are an experiment the settings turn on.
    if (useSettings.getState().settings?.experimentalCollaborationModesEnabled !== true) return;
    const collaboration = nextOf(COLLABORATION_MODES as readonly string[], choice.collaboration);
    setChoice(key, { collaboration });
    announce(key, what, collaboration);
  } else {
    // A menu that offers one model or none has nothing to change to: the
    // field keeps its words, and that is said, not silent. A model not
    // offered (typed, or an unknown default) goes to the menu's first.
    if (models.length < 2) return announce(key, what, choice.model, true);
    const model = nextOf(models as readonly (string | null)[], choice.model ?? defaultModel);
    void chooseRemembered(key, { model });
    announce(key, what, model);
  }
}

// The composer's collaboration key (Shift+Tab unless the settings say
// otherwise): Codex's collaboration mode where that experiment is on. Where
// there is none it does nothing and answers false, so the key keeps its
// usual meaning (Shift+Tab moves the focus back); the access mode has a key
// of its own and is never raised by a step back through the fields.
export function cycleComposerMode(key: string): boolean {
  const c = conversation(key);
  if (!c) return false;
  const collaboration = c.engine === "codex" && useSettings.getState().settings?.experimentalCollaborationModesEnabled === true;
  if (!collaboration) return false;
  cycleChoice(key, "collaboration");
  return true;
}

// Claude's process started ahead of the first message when the composer
// opens, with the conversation's choices; once per conversation, session and
// choice, and never a failure shown (the send starts one anyway). A stored
// session warms its process once its history is in: started beside the
// load, the process's start-up takes the machine from it.
export async function prewarmConversation(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "claude" || c.shared || !isAvailable("engine_prewarm")) return;
  if (c.loading) return void patch(key, () => ({ prewarmAfterLoad: true }));
  const sessionId = c.view.sessionId;
  const mark = JSON.stringify([c.workspaceId, sessionId, sentModel(c), c.choice.effort, c.choice.accessMode]);
  if (c.prewarmedFor === mark) return;
  patch(key, () => ({ prewarmedFor: mark }));
  try {
    await invoke("engine_prewarm", {
      workspaceId: c.workspaceId,
      model: sentModel(c),
      effort: c.choice.effort,
      accessMode: c.choice.accessMode,
      continueSession: !!sessionId,
      sessionId,
    });
  } catch {
    // The first message starts Claude itself.
  }
}

// The collaboration mode a Codex turn asks for: none unless the settings
// turned the modes on and one other than the default is chosen.
export function collaborationOf(choice: ComposerChoice): { mode: string } | null {
  const on = useSettings.getState().settings?.experimentalCollaborationModesEnabled === true;
  return on && choice.collaboration !== "default" ? { mode: choice.collaboration } : null;
}
