// The open conversations: one per conversation tab, each with the view its
// thread's events fold into, the messages waiting for the turn to end, and
// the unread mark. Events reach a conversation by its thread ids, its session
// or its turn; a burst is folded once per frame.
import { create } from "zustand";
import { errorText, invoke, invokePlugin, isAvailable, readers, subscribe } from "../../native";
import { i18n } from "../../i18n";
import { usePage } from "../boot";
import { openCodeAgentOf } from "../agents/opencode";

import { readClientValue, patchClientStore } from "../clientStore";
import { updateSettings, useSettings } from "../settings";
import { giveSessionTitle } from "../sessionTitles";
import { modelsKey, useEngineModels } from "./models";
import { sessionOfConversation, useConversations } from "./state";
import { itemsFromCodexThread, itemsFromSharedSnapshot, itemsFromTranscript } from "./history";
import { claudeSessionOf, isPendingBinding, snapshotItems } from "./shared";
import {
  applyEvents,
  emptyView,
  threadIdOf,
  turnIdOf,
  withoutRequest,
  withRequestError,
  withUserMessage,
  type Engine,
  type PendingRequest,
  type ThreadItem,
  type ThreadView,
} from "./reducer";

export type { Engine } from "./reducer";

export interface ComposerChoice {
  model: string | null;
  // The engine the model was chosen or typed for; another engine is never
  // sent it unless its own list names it.
  modelEngine?: Engine | null;
  accessMode: string;
  effort: string | null;
  collaboration: string;
}

export interface QueuedMessage {
  text: string;
  images: string[];
}

export interface Conversation {
  key: string;
  workspaceId: string;
  workspacePath: string;
  engine: Engine;
  // The thread the next message continues; null before the first.
  threadId: string | null;
  view: ThreadView;
  queue: QueuedMessage[];
  sending: boolean;
  loading: boolean;
  error: string | null;
  unread: boolean;
  // Which engine answered each turn, in order (a shared session switches).
  answeredBy: Engine[];
  choice: ComposerChoice;
  // The "shared:" thread of a shared session, shown as it was stored.
  shared: string | null;
  // How full Claude's context was after its last reply.
  contextMeter?: ContextMeter | null;
}

export interface ContextMeter {
  used: number;
  window: number;
  model: string;
}

// Claude's window: a million tokens for the models asked for with "[1m]",
// else two hundred thousand.
const CLAUDE_WINDOW = 200_000;
const CLAUDE_LONG_WINDOW = 1_000_000;

// The meter from the last reply's usage (claude_session_last_usage): what
// the reply read (new, cached and newly cached input) and wrote is what the
// next request carries.
export function contextMeterOf(answer: unknown, chosenModel: string | null = null): ContextMeter | null {
  const usage = asObject(answer);
  const count = (key: string) => (typeof usage[key] === "number" && Number.isFinite(usage[key]) && (usage[key] as number) > 0 ? (usage[key] as number) : 0);
  const used = count("input_tokens") + count("cache_read_input_tokens") + count("cache_creation_input_tokens") + count("output_tokens");
  if (used === 0) return null;
  const model = typeof usage.model === "string" ? usage.model : "";
  const long = /\[1m\]/i.test(chosenModel ?? "") || /\[1m\]/i.test(model);
  const window = long || used > CLAUDE_WINDOW ? CLAUDE_LONG_WINDOW : CLAUDE_WINDOW;
  return { used, window, model };
}

async function readContextMeter(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "claude" || !c.view.sessionId || !isAvailable("claude_session_last_usage")) return;
  try {
    const meter = contextMeterOf(await invoke("claude_session_last_usage", { workspacePath: c.workspacePath, sessionId: c.view.sessionId }), c.choice.model);
    if (meter) patch(key, () => ({ contextMeter: meter }));
  } catch {
    // The meter stays as it was.
  }
}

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

function rememberedFor(engine: Engine | null): { model: string | null; effort: string | null; modelEngine: Engine | null } {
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

// The composer's choices of each session, kept so that a reload or a session
// opened again continues in the access mode, model and effort chosen for it.
// The newest few hundred are kept.
const KEPT_CHOICES = 300;
type KeptChoice = ComposerChoice & { at: number };

function choiceKey(workspaceId: string, engine: string, sessionId: string): string {
  const bare = sessionId.startsWith(`${engine}:`) ? sessionId.slice(engine.length + 1) : sessionId;
  return `${workspaceId}\n${engine}:${bare}`;
}

function keptChoices(): Record<string, unknown> {
  const value = readClientValue<unknown>("composer", "choicesBySession", null);
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The kept choice, when it is one the composer still knows.
export function keptChoice(workspaceId: string, engine: Engine, sessionId: string): ComposerChoice | null {
  const kept = keptChoices()[choiceKey(workspaceId, engine, sessionId)] as Partial<KeptChoice> | undefined;
  if (!kept || typeof kept !== "object" || !(ACCESS_MODES as readonly unknown[]).includes(kept.accessMode)) return null;
  const model = typeof kept.model === "string" && kept.model.trim() ? kept.model : null;
  return {
    accessMode: kept.accessMode as string,
    model,
    modelEngine: model ? engine : null,
    effort: (EFFORTS as readonly unknown[]).includes(kept.effort) ? (kept.effort as string | null) : null,
    collaboration: (COLLABORATION_MODES as readonly unknown[]).includes(kept.collaboration) ? (kept.collaboration as string) : DEFAULT_CHOICE.collaboration,
  };
}

function keepChoice(c: Conversation): void {
  const session = sessionOfConversation(c);
  if (!session) return;
  const key = choiceKey(c.workspaceId, session.engine, session.sessionId);
  const { accessMode, model, effort, collaboration } = c.choice;
  const all = keptChoices();
  const before = all[key] as Partial<KeptChoice> | undefined;
  if (before && before.accessMode === accessMode && before.model === model && before.effort === effort && before.collaboration === collaboration) return;
  const entries = Object.entries({ ...all, [key]: { accessMode, model, effort, collaboration, at: Date.now() } });
  const newest = entries.sort(([, a], [, b]) => ((b as KeptChoice)?.at ?? 0) - ((a as KeptChoice)?.at ?? 0)).slice(0, KEPT_CHOICES);
  patchClientStore("composer", { choicesBySession: Object.fromEntries(newest) });
}

// Every conversation whose session or choice changed keeps its choice,
// whichever way it changed (a choice, a first answer, a rewind).
let keeping: (() => void) | null = null;
function installChoiceKeeping(): void {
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

function sentModel(c: Pick<Conversation, "choice" | "engine" | "workspaceId">): string | null {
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

export { useConversations, conversationsOfSession } from "./state";

let seq = 0;
const localId = (prefix: string) => `${prefix}-${Date.now().toString(36)}-${(++seq).toString(36)}`;

function patch(key: string, change: (c: Conversation) => Partial<Conversation>): void {
  useConversations.setState((s) => {
    const c = s.byKey[key];
    if (!c) return s;
    return { byKey: { ...s.byKey, [key]: { ...c, ...change(c) } } };
  });
}

export function conversation(key: string): Conversation | undefined {
  return useConversations.getState().byKey[key];
}

export interface OpenOptions {
  workspaceId: string;
  workspacePath: string;
  engine: Engine;
  sessionId?: string | null;
  sharedThreadId?: string | null;
}

// Makes the tab's conversation if it has none; a past session loads.
export function ensureConversation(key: string, options: OpenOptions): Conversation {
  const existing = conversation(key);
  if (existing) return existing;
  if (options.sharedThreadId) return openShared(key, options, options.sharedThreadId);
  // The catalog names a session "engine:id"; the engines want the bare id.
  const prefix = `${options.engine}:`;
  const sessionId = options.sessionId?.startsWith(prefix) ? options.sessionId.slice(prefix.length) : (options.sessionId ?? null);
  const threadId = sessionId ? (options.engine === "codex" ? sessionId : `${options.engine}:${sessionId}`) : null;
  const view = emptyView(threadId ? [threadId] : []);
  if (sessionId && options.engine !== "codex") view.sessionId = sessionId;
  const created: Conversation = {
    key,
    workspaceId: options.workspaceId,
    workspacePath: options.workspacePath,
    engine: options.engine,
    threadId,
    view,
    queue: [],
    sending: false,
    loading: !!options.sessionId,
    error: null,
    unread: false,
    answeredBy: [],
    choice: (sessionId && keptChoice(options.workspaceId, options.engine, sessionId)) || initialChoice(options.engine),
    shared: null,
    contextMeter: null,
  };
  useConversations.setState((s) => ({ byKey: { ...s.byKey, [key]: created } }));
  installRouting();
  if (options.sessionId) void loadHistory(key);
  return created;
}

// A shared session opens from its latest snapshot and continues with the
// engine it names; each turn's end stores the conversation back.
function openShared(key: string, options: OpenOptions, threadId: string): Conversation {
  const created: Conversation = {
    key,
    workspaceId: options.workspaceId,
    workspacePath: options.workspacePath,
    engine: options.engine,
    threadId: null,
    view: emptyView([]),
    queue: [],
    sending: false,
    loading: true,
    error: null,
    unread: false,
    answeredBy: [],
    choice: initialChoice(options.engine),
    shared: threadId,
    contextMeter: null,
  };
  useConversations.setState((s) => ({ byKey: { ...s.byKey, [key]: created } }));
  installRouting();
  void (async () => {
    try {
      const loaded = itemsFromSharedSnapshot(await invoke("load_shared_session", { workspaceId: options.workspaceId, threadId }));
      const engine = loaded.engine === "codex" || loaded.engine === "claude" ? loaded.engine : options.engine;
      patch(key, (now) => ({ loading: false, engine, view: { ...now.view, title: loaded.title, items: loaded.items } }));
    } catch (error) {
      patch(key, () => ({ loading: false, error: errorText(error) }));
    }
  })();
  return created;
}

export function closeConversation(key: string): void {
  titleWanted.delete(key);
  prewarmed.delete(key);
  prewarmAfterLoad.delete(key);
  sharedBindings.delete(key);
  sharedStoring.delete(key);
  for (const [thread, owner] of learnt) if (owner === key) learnt.delete(thread);
  useConversations.setState((s) => {
    const rest = { ...s.byKey };
    delete rest[key];
    return { byKey: rest };
  });
}

export function setEngine(key: string, engine: Engine): void {
  patch(key, (c) => {
    if (c.engine === engine) return {};
    // Another engine starts its own thread (in a shared session, its own
    // binding, found at the next send); the items stay on screen. Its model
    // and effort are those last chosen for it.
    return { engine, threadId: null, choice: { ...c.choice, ...rememberedFor(engine) }, view: { ...c.view, sessionId: null } };
  });
}

async function loadHistory(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || !c.view.threadIds[0]) return;
  try {
    let items: ThreadItem[];
    if (c.engine === "codex") {
      const answer = await invoke("resume_thread", { workspaceId: c.workspaceId, threadId: c.threadId ?? "" });
      items = itemsFromCodexThread(answer);
    } else if (c.engine === "claude") {
      items = itemsFromTranscript(await invoke("load_claude_session", { workspacePath: c.workspacePath, sessionId: c.view.sessionId ?? "" }), "claude");
    } else if (c.engine === "gemini") {
      items = itemsFromTranscript(await invoke("load_gemini_session", { workspacePath: c.workspacePath, sessionId: c.view.sessionId ?? "" }), "gemini");
    } else items = [];
    patch(key, (now) => ({ loading: false, view: { ...now.view, items: [...items, ...now.view.items] } }));
    void readContextMeter(key);
  } catch (error) {
    patch(key, () => ({ loading: false, error: errorText(error) }));
  }
  if (prewarmAfterLoad.delete(key)) void prewarmConversation(key);
}

// ---- events ----

const queued = new Map<string, unknown[]>();
let flushScheduled = false;

// Thread ids learnt from events not folded yet: a session's start and the
// first event under its new id can come in one burst.
const learnt = new Map<string, string>();

// A workspace's conversations, listed once for as long as the store holds
// the same ones: a stream routes thousands of events between two renders.
// Let go at each flush, so no older copy of a conversation outlives it.
let listed: { byKey: object; workspaceId: string; all: Conversation[] } | null = null;
function conversationsOf(workspaceId: string): Conversation[] {
  const byKey = useConversations.getState().byKey;
  if (listed && listed.byKey === byKey && listed.workspaceId === workspaceId) return listed.all;
  const all = Object.values(byKey).filter((c) => c.workspaceId === workspaceId);
  listed = { byKey, workspaceId, all };
  return all;
}

function keyFor(workspaceId: string, message: unknown): string[] {
  const all = conversationsOf(workspaceId);
  const thread = threadIdOf(message);
  const known = thread ? learnt.get(`${workspaceId}\n${thread}`) : undefined;
  if (known && all.some((c) => c.key === known)) return [known];
  const params = (message as { params?: Record<string, unknown> })?.params ?? {};
  const session = typeof params.sessionId === "string" && params.sessionId !== "pending" ? params.sessionId : null;
  const turn = turnIdOf(message);
  if (thread) {
    const byThread = all.filter((c) => c.view.threadIds.includes(thread) || (c.view.sessionId && thread === `${c.engine}:${c.view.sessionId}`));
    if (byThread.length > 0) return byThread.map((c) => c.key);
  }
  if (session) {
    const bySession = all.filter((c) => c.view.sessionId === session);
    if (bySession.length > 0) return bySession.map((c) => c.key);
  }
  if (turn) {
    const byTurn = all.filter((c) => c.view.turnId === turn);
    if (byTurn.length > 0) return byTurn.map((c) => c.key);
  }
  // Account-wide and runtime-wide news (rate limits, the app-server's start,
  // end and standard error) goes to the workspace's Codex threads.
  if (!thread && WORKSPACE_WIDE.has((message as { method?: string })?.method ?? "")) return all.filter((c) => c.engine === "codex").map((c) => c.key);
  if ((message as { method?: string })?.method === "runtime/ended") return all.filter((c) => c.engine === "codex").map((c) => c.key);
  return [];
}

const WORKSPACE_WIDE = new Set(["account/rateLimits/updated", "codex/connected", "codex/stderr"]);

// Threads the program runs for itself (titles, commit messages): never shown.
export const useHiddenThreads = create<{ ids: Record<string, true> }>(() => ({ ids: {} }));
function hideThread(message: unknown): boolean {
  const m = message as { method?: string; params?: Record<string, unknown> };
  if (m?.method !== "codex/backgroundThread") return false;
  const id = m.params?.threadId;
  if (typeof id === "string" && id && m.params?.action === "hide") useHiddenThreads.setState((s) => ({ ids: { ...s.ids, [id]: true } }));
  return true;
}

export function routeEvent(workspaceId: string, message: unknown): void {
  if (hideThread(message)) return;
  const thread = threadIdOf(message);
  if (thread && useHiddenThreads.getState().ids[thread]) return;
  const keys = keyFor(workspaceId, message);
  const params = (message as { params?: Record<string, unknown> })?.params ?? {};
  if ((message as { method?: string })?.method === "thread/started" && typeof params.sessionId === "string" && params.sessionId !== "pending") {
    for (const key of keys) {
      const engine = conversation(key)?.engine;
      if (engine) learnt.set(`${workspaceId}\n${engine}:${params.sessionId}`, key);
    }
  }
  for (const key of keys) {
    let list = queued.get(key);
    if (!list) queued.set(key, (list = []));
    list.push(message);
  }
  if (queued.size > 0 && !flushScheduled) {
    flushScheduled = true;
    if (typeof requestAnimationFrame === "function" && typeof document !== "undefined" && !document.hidden) requestAnimationFrame(flushEvents);
    else setTimeout(flushEvents, 0);
  }
}

export function flushEvents(): void {
  flushScheduled = false;
  listed = null;
  if (queued.size === 0) return;
  const batches = [...queued.entries()];
  queued.clear();
  const ended: [key: string, turnId: string | null][] = [];
  useConversations.setState((s) => {
    const byKey = { ...s.byKey };
    for (const [key, messages] of batches) {
      const c = byKey[key];
      if (!c) continue;
      const view = applyEvents(c.view, messages, c.engine);
      let threadId = c.threadId;
      if (c.engine !== "codex" && view.sessionId) threadId = `${c.engine}:${view.sessionId}`;
      const turnEnded = view.turnsEnded > c.view.turnsEnded;
      if (turnEnded) ended.push([key, c.view.turnId]);
      byKey[key] = { ...c, view, threadId, answeredBy: turnEnded ? [...c.answeredBy, c.engine] : c.answeredBy };
    }
    return { byKey };
  });
  for (const [key, turnId] of ended) onTurnEnded(key, turnId);
}

let routing: (() => void) | null = null;
function installRouting(): void {
  installChoiceKeeping();
  if (routing) return;
  routing = subscribe("app-server-event", (event) => routeEvent(event.workspace_id, event.message));
}

// ---- turn end: the queue, the unread mark, the notification ----

type Watcher = (key: string) => boolean;
let isSeen: Watcher = () => typeof document === "undefined" || (!document.hidden && document.hasFocus());

// The view tells the store whether the user sees a conversation.
export function setSeenCheck(check: Watcher): void {
  isSeen = check;
}

// Other features act on a turn's end (the completion mail, the memory
// capture); each gets the conversation and the id of the turn that ended
// ("turn-<n>" when the turn began and ended in one batch of events).
export type TurnEndListener = (c: Conversation, turnId: string) => void;
const turnEndListeners = new Set<TurnEndListener>();
export function onTurnEnd(listener: TurnEndListener): () => void {
  turnEndListeners.add(listener);
  return () => turnEndListeners.delete(listener);
}

function onTurnEnded(key: string, turnId: string | null): void {
  const c = conversation(key);
  if (!c) return;
  for (const listener of turnEndListeners) {
    try {
      listener(c, turnId ?? `turn-${c.view.turnsEnded}`);
    } catch {
      // A listener's fault must not stop the queue below.
    }
  }
  if (!isSeen(key)) {
    patch(key, () => ({ unread: true }));
    void notifyTurnEnded(c);
  }
  if (c.shared) sharedStoring.set(key, storeShared(key));
  void readContextMeter(key);
  const wanted = titleWanted.get(key);
  if (wanted) {
    titleWanted.delete(key);
    void generateTitle(key, wanted.threadId, wanted.text);
  }
  const [next, ...rest] = c.queue;
  if (next) {
    patch(key, () => ({ queue: rest }));
    void sendNow(key, next);
  }
}

// The turn-end notification's words, in the page's language; a view may give
// its own (the engine's name as the title).
let notificationText: (c: Conversation) => { title: string; body: string } = (c) => ({
  title: c.view.title ?? i18n.t("errors.conversation"),
  body: i18n.t(c.view.lastTurnFailed ? "errors.turnFailed" : "errors.turnEnded"),
});
export function setNotificationText(text: (c: Conversation) => { title: string; body: string }): void {
  notificationText = text;
}

let sound: (() => void) | null = null;
export function setTurnEndSound(play: (() => void) | null): void {
  sound = play;
}

async function notifyTurnEnded(c: Conversation): Promise<void> {
  const { title, body } = notificationText(c);
  sound?.();
  const settings = useSettings.getState().settings as Record<string, unknown> | null;
  if (settings?.systemNotificationEnabled === false) return;
  try {
    await invokePlugin("plugin:notification|notify", { title, body });
  } catch {
    if (typeof Notification !== "undefined" && Notification.permission === "granted") new Notification(title, { body });
  }
}

export function markRead(key: string): void {
  if (conversation(key)?.unread) patch(key, () => ({ unread: false }));
}

// ---- sending, stopping, answering ----

export interface SendInput {
  text: string;
  images?: string[];
}

export function setChoice(key: string, change: Partial<ComposerChoice>): void {
  // A model set here is chosen for the conversation's engine.
  patch(key, (c) => ({ choice: { ...c.choice, ...("model" in change && !("modelEngine" in change) ? { modelEngine: c.engine } : {}), ...change } }));
}

function nextOf<T>(values: readonly T[], current: T): T {
  const at = values.indexOf(current);
  return values[(at + 1) % values.length]!;
}

// The menu's cycle commands.
export function cycleChoice(key: string, what: "access" | "reasoning" | "collaboration" | "model", models: readonly (string | null)[] = [null]): void {
  const c = conversation(key);
  if (!c) return;
  const choice = c.choice;
  if (what === "access") setChoice(key, { accessMode: nextOf(ACCESS_MODES as readonly string[], choice.accessMode) });
  else if (what === "reasoning") void chooseRemembered(key, { effort: nextOf(EFFORTS as readonly (string | null)[], choice.effort) });
  else if (what === "collaboration") {
    // Codex's collaboration modes are an experiment the settings turn on.
    if (useSettings.getState().settings?.experimentalCollaborationModesEnabled === true)
      setChoice(key, { collaboration: nextOf(COLLABORATION_MODES as readonly string[], choice.collaboration) });
  } else void chooseRemembered(key, { model: nextOf(models, choice.model) });
}

// The composer's mode key (Shift+Tab unless the settings say otherwise):
// Codex's collaboration mode where that experiment is on, the access mode
// everywhere else, so the key always changes what the next turn may do.
export function cycleComposerMode(key: string): void {
  const c = conversation(key);
  if (!c) return;
  const collaboration = c.engine === "codex" && useSettings.getState().settings?.experimentalCollaborationModesEnabled === true;
  cycleChoice(key, collaboration ? "collaboration" : "access");
}

// Sends now, or after the running turn when one runs.
export async function sendMessage(key: string, input: SendInput): Promise<void> {
  const c = conversation(key);
  if (!c || !input.text.trim()) return;
  const message = { text: input.text, images: input.images ?? [] };
  if (c.view.status !== "idle" || c.sending) {
    patch(key, (now) => ({ queue: [...now.queue, message] }));
    return;
  }
  await sendNow(key, message);
}

// Steering: the message goes before the others waiting and the running
// turn is stopped, so it goes out as soon as that turn has ended.
export async function steerMessage(key: string, input: SendInput): Promise<void> {
  const c = conversation(key);
  if (!c || !input.text.trim()) return;
  if (c.view.status === "idle" && !c.sending) return sendMessage(key, input);
  patch(key, (now) => ({ queue: [{ text: input.text, images: input.images ?? [] }, ...now.queue] }));
  await stopTurn(key);
}

// Claude's process started ahead of the first message when the composer
// opens, with the conversation's choices; once per conversation, session and
// choice, and never a failure shown (the send starts one anyway).
const prewarmed = new Map<string, string>();
// A stored session warms its process once its history is in: started beside
// the load, the process's start-up takes the machine from it.
const prewarmAfterLoad = new Set<string>();
export async function prewarmConversation(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "claude" || c.shared || !isAvailable("engine_prewarm")) return;
  if (c.loading) return void prewarmAfterLoad.add(key);
  const sessionId = c.view.sessionId;
  const mark = JSON.stringify([c.workspaceId, sessionId, sentModel(c), c.choice.effort, c.choice.accessMode]);
  if (prewarmed.get(key) === mark) return;
  prewarmed.set(key, mark);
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
function collaborationOf(choice: ComposerChoice): { mode: string } | null {
  const on = useSettings.getState().settings?.experimentalCollaborationModesEnabled === true;
  return on && choice.collaboration !== "default" ? { mode: choice.collaboration } : null;
}

export function unqueue(key: string, at: number): void {
  patch(key, (c) => ({ queue: c.queue.filter((_, i) => i !== at) }));
}

async function sendNow(key: string, message: QueuedMessage): Promise<void> {
  const start = conversation(key);
  if (!start) return;
  const choice = start.choice;
  const userId = localId("user");
  patch(key, (c) => ({ sending: true, error: null, view: { ...withUserMessage(c.view, userId, message.text, message.images), status: "running" } }));
  try {
    if (start.shared) {
      await sendShared(key, start, message);
    } else if (start.engine === "codex") {
      let threadId = start.threadId;
      if (!threadId) {
        const answer = (await invoke("start_thread", { workspaceId: start.workspaceId })) as Record<string, unknown>;
        const thread = ((answer?.result as Record<string, unknown>)?.thread ?? answer?.thread) as { id?: string } | undefined;
        threadId = thread?.id ?? null;
        if (!threadId) throw new Error(i18n.t("errors.noThreadStarted"));
        const id = threadId;
        patch(key, (c) => ({ threadId: id, view: { ...c.view, threadIds: [...c.view.threadIds, id] } }));
        // A new Codex thread is named after its first message once that turn
        // ends, so the title's helper turn does not run beside it.
        titleWanted.set(key, { threadId: id, text: message.text });
      }
      const answer = (await invoke("send_user_message", {
        workspaceId: start.workspaceId,
        threadId,
        text: message.text,
        model: sentModel(start),
        effort: choice.effort,
        accessMode: choice.accessMode,
        images: message.images.length > 0 ? message.images : null,
        collaborationMode: collaborationOf(choice),
      })) as Record<string, unknown>;
      const turnId = (((answer?.result as Record<string, unknown>)?.turn ?? answer?.turn) as { id?: string } | undefined)?.id;
      patch(key, (c) => ({ sending: false, view: turnId && c.view.status !== "idle" ? { ...c.view, turnId } : c.view }));
    } else {
      const threadId = start.threadId ?? localId(`${start.engine}-pending`);
      if (!start.threadId) patch(key, (c) => ({ threadId, view: { ...c.view, threadIds: [...c.view.threadIds, threadId] } }));
      const sessionId = start.view.sessionId;
      // Read, not trusted: a remote daemon's answer is passed on as it came.
      const answer = readers.readEngineSendAnswer(
        await invoke("engine_send_message", {
          workspaceId: start.workspaceId,
          text: message.text,
          engine: start.engine,
          threadId,
          model: sentModel(start),
          effort: choice.effort,
          accessMode: choice.accessMode,
          images: message.images.length > 0 ? message.images : null,
          continueSession: !!sessionId,
          sessionId,
          agent: start.engine === "opencode" ? openCodeAgentOf(key) : null,
        }),
      );
      const turnId = answer.turn?.id || undefined;
      const session = answer.sessionId ?? null;
      patch(key, (c) => ({
        sending: false,
        view: { ...c.view, turnId: c.view.status !== "idle" ? (turnId ?? c.view.turnId) : c.view.turnId, sessionId: c.view.sessionId ?? session },
      }));
    }
  } catch (error) {
    patch(key, (c) => ({ sending: false, error: errorText(error), view: { ...c.view, status: "idle" } }));
  }
}

// ---- reviews ----

export type ReviewTarget =
  | { type: "uncommittedChanges" }
  | { type: "baseBranch"; branch: string }
  | { type: "commit"; sha: string; title?: string | null }
  | { type: "custom"; instructions: string };

// A Codex review of the workspace's changes, run as a turn of the
// conversation's thread (one is started when it has none); its findings
// arrive as the thread's review items.
export async function startReview(key: string, target: ReviewTarget): Promise<void> {
  const c = conversation(key);
  if (!c) throw new Error(i18n.t("errors.conversationClosed"));
  if (c.engine !== "codex") throw new Error(i18n.t("errors.reviewCodexOnly"));
  if (c.view.status !== "idle" || c.sending) throw new Error(i18n.t("errors.reviewWait"));
  patch(key, (now) => ({ sending: true, error: null, view: { ...now.view, status: "running" } }));
  try {
    let threadId = c.threadId;
    if (!threadId) {
      const answer = asObject(await invoke("start_thread", { workspaceId: c.workspaceId }));
      const id = asObject(asObject(answer.result ?? answer).thread).id;
      if (typeof id !== "string" || !id) throw new Error(i18n.t("errors.noThreadStarted"));
      threadId = id;
      patch(key, (now) => ({ threadId: id, view: { ...now.view, threadIds: [...now.view.threadIds, id] } }));
    }
    const answer = asObject(await invoke("start_review", { workspaceId: c.workspaceId, threadId, target, delivery: "inline" }));
    const error = asObject(answer.error).message ?? answer.error;
    if (typeof error === "string" && error) throw new Error(error);
    const turnId = asObject(asObject(answer.result ?? answer).turn).id;
    patch(key, (now) => ({ sending: false, view: typeof turnId === "string" && now.view.status !== "idle" ? { ...now.view, turnId } : now.view }));
  } catch (error) {
    patch(key, (now) => ({ sending: false, view: { ...now.view, status: "idle" } }));
    throw error;
  }
}

export async function stopTurn(key: string): Promise<void> {
  const c = conversation(key);
  if (!c) return;
  // What waits in the queue stays there: it goes out once the stopped turn
  // has ended, as the person who queued it asked.
  try {
    if (c.engine === "codex") {
      if (c.threadId && c.view.turnId) await invoke("turn_interrupt", { workspaceId: c.workspaceId, threadId: c.threadId, turnId: c.view.turnId });
    } else if (c.view.turnId) {
      await invoke("engine_interrupt_turn", { workspaceId: c.workspaceId, turnId: c.view.turnId, engine: c.engine });
    } else {
      await invoke("engine_interrupt", { workspaceId: c.workspaceId });
    }
  } catch (error) {
    patch(key, () => ({ error: errorText(error) }));
  }
}

export type Decision = "accept" | "decline" | Record<string, unknown>;

// "Always allow": the command's rule is kept in the workspace's Codex rules,
// so later runs of it do not ask; the agent applies it to this session too
// when it offered that decision, else the command is accepted once.
export async function alwaysAllow(key: string, request: PendingRequest): Promise<void> {
  const c = conversation(key);
  if (!c || !request.ruleCommand) return;
  patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, null, true) }));
  try {
    await invoke("remember_approval_rule", { workspaceId: c.workspaceId, command: request.ruleCommand });
  } catch (error) {
    patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, errorText(error), false) }));
    return;
  }
  await answerRequest(key, request, { decision: request.ruleDecision ?? "accept" });
}

export const alwaysAllowAvailable = () => isAvailable("remember_approval_rule");

export async function answerRequest(key: string, request: PendingRequest, result: { decision: Decision } | { answers: Record<string, { answers: string[] }> }): Promise<void> {
  const c = conversation(key);
  if (!c) return;
  patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, null, true) }));
  try {
    await invoke("respond_to_server_request", {
      workspaceId: c.workspaceId,
      requestId: request.requestId,
      result,
      threadId: request.threadId ?? c.threadId,
      turnId: request.turnId ?? c.view.turnId,
    });
    patch(key, (now) => ({ view: withoutRequest(now.view, request.requestId) }));
  } catch (error) {
    // The agent refused the answer: the request stays, with its reason.
    patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, errorText(error), false) }));
  }
}

// ---- titles ----

const titleWanted = new Map<string, { threadId: string; text: string }>();

async function generateTitle(key: string, threadId: string, userMessage: string): Promise<void> {
  const c = conversation(key);
  if (!c || !isAvailable("generate_thread_title")) return;
  try {
    const title = await invoke("generate_thread_title", { workspaceId: c.workspaceId, threadId, userMessage, preferredLanguage: usePage.getState().language });
    // A title the user gave meanwhile, or one the thread's events brought, stays.
    if (typeof title === "string" && title.trim()) patch(key, (now) => (now.threadId === threadId && !now.view.title ? { view: { ...now.view, title } } : {}));
  } catch {
    // The first message stays the tab's name.
  }
}

// The title store knows a thread by its Codex id or by "engine:session".
export function titleThreadId(c: Pick<Conversation, "engine" | "threadId" | "view">): string | null {
  if (c.engine === "codex") return c.threadId;
  return c.view.sessionId ? `${c.engine}:${c.view.sessionId}` : null;
}

// Renames the conversation's thread; the store answers the title it kept.
export async function renameConversation(key: string, title: string): Promise<void> {
  const c = conversation(key);
  const threadId = c ? titleThreadId(c) : null;
  if (!c || !threadId) throw new Error(i18n.t("errors.noThreadToRename"));
  const stored = await invoke("set_thread_title", { workspaceId: c.workspaceId, threadId, title: title.trim() });
  const kept = typeof stored === "string" && stored ? stored : title.trim();
  patch(key, (now) => ({ view: { ...now.view, title: kept } }));
  giveSessionTitle(c.workspaceId, threadId, kept);
}

// The title given elsewhere (the Sessions list), taken as the conversation's own.
export function setConversationTitle(key: string, title: string): void {
  if (conversation(key) && title.trim()) patch(key, (now) => ({ view: { ...now.view, title: title.trim() } }));
}

// The open conversations of a catalog session ("claude:<id>" or a Codex
// thread id), whichever tab they were started in.
// ---- compaction and rewind ----

// Codex summarises the thread's context on its app-server; nothing is lost.
export async function compactConversation(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "codex" || !c.threadId) throw new Error(i18n.t("errors.compactCodexOnly"));
  await invoke("thread_compact", { workspaceId: c.workspaceId, threadId: c.threadId });
}

export interface RewindPoint {
  // Position among the thread's user messages, from 0.
  turnIndex: number;
  text: string;
  // How many earlier user messages have the same text.
  occurrence: number;
  userCount: number;
  // The items that stay, and the files the dropped turns changed.
  kept: ThreadItem[];
  changedFiles: string[];
}

// Where a rewind to a user message cuts; the first message has nothing before it.
export function rewindPoint(items: readonly ThreadItem[], userItemId: string): RewindPoint | null {
  const at = items.findIndex((i) => i.id === userItemId && i.kind === "user");
  if (at < 0) return null;
  const users = items.filter((i): i is Extract<ThreadItem, { kind: "user" }> => i.kind === "user");
  const target = items[at] as Extract<ThreadItem, { kind: "user" }>;
  const turnIndex = users.indexOf(target);
  if (turnIndex < 1) return null;
  const changed = new Set<string>();
  for (const item of items.slice(at)) if (item.kind === "fileChange") for (const change of item.changes) if (change.path) changed.add(change.path);
  return {
    turnIndex,
    text: target.text,
    occurrence: users.slice(0, turnIndex).filter((u) => u.text === target.text).length,
    userCount: users.length,
    kept: items.slice(0, at),
    changedFiles: [...changed],
  };
}

export const rewindSupported = (engine: Engine) =>
  engine === "codex" ? isAvailable("rewind_codex_thread") : engine === "claude" && isAvailable("fork_claude_session_from_message");

// Takes the conversation back to before a user message: that message and all
// after it leave the thread, which continues as a new one (the agents keep no
// history in place). Optionally the files the dropped turns changed are
// copied aside first. Answers the message's text for the composer.
export async function rewindConversation(key: string, userItemId: string, options: { exportFiles: boolean; label: string }): Promise<string> {
  const c = conversation(key);
  if (!c) throw new Error(i18n.t("errors.conversationClosed"));
  if (c.view.status !== "idle" || c.sending) throw new Error(i18n.t("errors.rewindWait"));
  const point = rewindPoint(c.view.items, userItemId);
  if (!point) throw new Error(i18n.t("errors.rewindFirst"));
  let messageId = userItemId;
  let sessionId = c.engine === "codex" ? (c.threadId ?? "") : (c.view.sessionId ?? "");
  if (!sessionId) throw new Error(i18n.t("errors.noThreadYet"));
  if (c.engine === "claude") {
    // Live messages carry local ids; the transcript names the message.
    const users = itemsFromTranscript(await invoke("load_claude_session", { workspacePath: c.workspacePath, sessionId }), "claude").filter((i) => i.kind === "user");
    const target = users[point.turnIndex];
    if (!target) throw new Error(i18n.t("errors.rewindNotFound"));
    messageId = target.id;
  }
  if (options.exportFiles && point.changedFiles.length > 0 && isAvailable("export_rewind_files")) {
    await invoke("export_rewind_files", {
      workspaceId: c.workspaceId,
      engine: c.engine,
      sessionId,
      targetMessageId: messageId,
      conversationLabel: options.label,
      files: point.changedFiles.map((path) => ({ path })),
    });
  }
  if (c.engine === "codex") {
    const answer = asObject(
      await invoke("rewind_codex_thread", {
        workspaceId: c.workspaceId,
        threadId: sessionId,
        targetUserTurnIndex: point.turnIndex,
        targetUserMessageText: point.text,
        targetUserMessageOccurrence: point.occurrence,
        localUserMessageCount: point.userCount,
      }),
    );
    const child = asObject(answer.thread ?? asObject(answer.result).thread).id;
    if (typeof child !== "string" || !child.trim()) throw new Error(i18n.t("errors.rewindNoThread"));
    const id = child.trim();
    patch(key, (now) => ({ threadId: id, view: { ...now.view, threadIds: [id], turnId: null, items: point.kept } }));
  } else {
    const answer = asObject(await invoke("fork_claude_session_from_message", { workspacePath: c.workspacePath, sessionId, messageId }));
    const next = answer.sessionId;
    if (typeof next !== "string" || !next) throw new Error(i18n.t("errors.rewindNoSession"));
    const threadId = `claude:${next}`;
    patch(key, (now) => ({ threadId, view: { ...now.view, threadIds: [threadId], sessionId: next, turnId: null, items: point.kept } }));
    // Claude cannot cut a session: the one rewound from stays on disk, put
    // away with the archived ones, so the conversation is listed once, as
    // the session it continues in (as a Codex rewind archives its old thread).
    // Not waited for: the composer takes the message back at once.
    if (isAvailable("archive_workspace_sessions"))
      void invoke("archive_workspace_sessions", { workspaceId: c.workspaceId, sessionIds: [`claude:${sessionId}`] }).catch(() => undefined);
  }
  return point.text;
}

function asObject(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// ---- shared sessions ----

// The native thread each shared conversation's engine answered in last.
const sharedBindings = new Map<string, { engine: Engine; nativeThreadId: string }>();
// The store of the last turn, which the next message waits for: the engine
// that answers it is told the turns it missed from what was stored.
const sharedStoring = new Map<string, Promise<void>>();

async function sendShared(key: string, start: Conversation, message: QueuedMessage): Promise<void> {
  const shared = start.shared!;
  const workspaceId = start.workspaceId;
  await sharedStoring.get(key);
  if (start.engine !== "claude" && start.engine !== "codex") throw new Error(i18n.t("errors.sharedEngine", { engine: start.engine }));
  // The engine's binding, made now if it has none: its events are routed by it.
  const selected = asObject(await invoke("set_shared_session_selected_engine", { workspaceId, threadId: shared, selectedEngine: start.engine }));
  let native = typeof selected.nativeThreadId === "string" ? selected.nativeThreadId.trim() : "";
  if (start.engine === "codex" && isPendingBinding(native)) {
    // A Codex thread started here, so its first events are known by their thread.
    const answer = asObject(await invoke("start_thread", { workspaceId }));
    const thread = asObject(asObject(answer.result ?? answer).thread);
    const id = typeof thread.id === "string" ? thread.id.trim() : "";
    if (!id) throw new Error(i18n.t("errors.sharedCodexThread"));
    await invoke("update_shared_session_native_binding", { workspaceId, threadId: shared, engine: "codex", oldNativeThreadId: native || null, newNativeThreadId: id });
    native = id;
  }
  const session = start.engine === "claude" ? claudeSessionOf(native) : null;
  sharedBindings.set(key, { engine: start.engine, nativeThreadId: native });
  patch(key, (c) => ({
    threadId: native,
    view: { ...c.view, threadIds: [...new Set([...c.view.threadIds, native])], sessionId: session ?? c.view.sessionId },
  }));
  const choice = start.choice;
  const answer = asObject(
    await invoke("send_shared_session_message", {
      workspaceId,
      threadId: shared,
      engine: start.engine,
      text: message.text,
      model: sentModel(start),
      effort: choice.effort,
      accessMode: choice.accessMode,
      images: message.images.length > 0 ? message.images : null,
      collaborationMode: start.engine === "codex" ? collaborationOf(choice) : null,
    }),
  );
  const turnId = asObject(answer.turn).id;
  patch(key, (c) => ({ sending: false, view: typeof turnId === "string" && c.view.status !== "idle" ? { ...c.view, turnId } : c.view }));
}

// After a turn: Claude's binding learns the session it answered in, and the
// conversation is stored for the engine that answers next.
async function storeShared(key: string): Promise<void> {
  const c = conversation(key);
  if (!c?.shared) return;
  try {
    const bound = sharedBindings.get(key);
    if (bound?.engine === "claude" && c.engine === "claude" && c.view.sessionId) {
      const now = `claude:${c.view.sessionId}`;
      if (now !== bound.nativeThreadId) {
        await invoke("update_shared_session_native_binding", { workspaceId: c.workspaceId, threadId: c.shared, engine: "claude", oldNativeThreadId: bound.nativeThreadId, newNativeThreadId: now });
        sharedBindings.set(key, { engine: "claude", nativeThreadId: now });
      }
    }
    const latest = conversation(key) ?? c;
    await invoke("sync_shared_session_snapshot", { workspaceId: c.workspaceId, threadId: c.shared, items: snapshotItems(latest.view.items), selectedEngine: c.engine });
  } catch (error) {
    patch(key, () => ({ error: errorText(error) }));
  }
}

export async function startSharedSession(workspaceId: string, engine: Engine): Promise<string> {
  const answer = asObject(await invoke("start_shared_session", { workspaceId, selectedEngine: engine }));
  const id = asObject(asObject(answer.result).thread).id;
  if (typeof id !== "string" || !id.startsWith("shared:")) throw new Error(i18n.t("errors.sharedNotStarted"));
  return id;
}
