// Opening and closing a conversation: its record made for a tab (a past
// session's history loaded into it, a shared session's snapshot), its engine
// changed, and the record dropped with everything it held.
import { errorText, invoke, isAvailable } from "../../native";
import { readPendingServerRequest } from "../../native/readers/PendingServerRequest.generated";
import { holdForOpen } from "../opening";
import { choiceFrom, initialChoice, keptChoice, prewarmConversation, rememberedFor } from "./choices";
import { readContextMeter } from "./contextMeter";
import { declinedCodexCommands, itemsFromCodexThread, runningCodexTurn, itemsFromOpenCodeExport, withDeclinedCommands, itemsFromSharedSnapshot, itemsFromTranscript } from "./pastSessions";
import { addConversation, conversation, dropConversation, patch, type Conversation } from "./record";
import { emptyView, type Engine, type ThreadItem } from "./reducer";
import { flushEvents, installRouting, routeEvent } from "./routing";
import { runningTurnOf, withRunningTurn } from "./runningTurn";

export interface OpenOptions {
  workspaceId: string;
  workspacePath: string;
  engine: Engine;
  sessionId?: string | null;
  sharedThreadId?: string | null;
  // The choices a new conversation's tab kept over a reload (any shape).
  choice?: unknown;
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
    choice:
      (sessionId ? keptChoice(options.workspaceId, options.engine, sessionId) : choiceFrom(options.choice, options.engine)) || initialChoice(options.engine),
    shared: null,
    contextMeter: null,
  };
  addConversation(created);
  installRouting();
  if (options.sessionId) void loadHistory(key, holdForOpen());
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
  addConversation(created);
  installRouting();
  const release = holdForOpen();
  void (async () => {
    try {
      const loaded = itemsFromSharedSnapshot(await invoke("load_shared_session", { workspaceId: options.workspaceId, threadId }));
      const engine = loaded.engine === "codex" || loaded.engine === "claude" ? loaded.engine : options.engine;
      patch(key, (now) => ({ loading: false, engine, view: { ...now.view, title: loaded.title, items: loaded.items } }));
    } catch (error) {
      patch(key, () => ({ loading: false, error: errorText(error) }));
    } finally {
      afterPaint(release);
    }
  })();
  return created;
}

// Whatever the conversation held is in its record or its side record, so
// nothing of it outlives the tab.
export function closeConversation(key: string): void {
  dropConversation(key);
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

// `release` lets what waits for the open run once the loaded rows (or the
// error) are painted.
// Gemini and OpenCode can be turned off in the settings (OpenCode is off
// until turned on); a conversation with one of them then neither loads its
// past nor sends.
export function engineTurnedOff(engine: Engine, settings: { geminiEnabled?: boolean; opencodeEnabled?: boolean } | null | undefined): boolean {
  if (!settings) return false;
  return (engine === "gemini" && settings.geminiEnabled === false) || (engine === "opencode" && settings.opencodeEnabled !== true);
}

// The native refusal of a turned-off agent's work ("OpenCode CLI is disabled
// in CLI validation settings"), perhaps behind a lead of its own. Where the
// page already says the agent is off, it says nothing more.
export function saysEngineOff(error: string | null | undefined, engine: Engine): boolean {
  const name = engine === "gemini" ? "Gemini" : engine === "opencode" ? "OpenCode" : null;
  return !!error && !!name && error.includes(`${name} CLI is disabled in CLI validation settings`);
}

// A past session that could not load while its agent was off loads once
// the agent is on again.
export function reloadHistory(key: string): void {
  const c = conversation(key);
  if (!c || c.loading || !c.view.sessionId || c.view.items.length > 0) return;
  patch(key, () => ({ loading: true, error: null }));
  void loadHistory(key, () => {});
}

async function loadHistory(key: string, release: () => void): Promise<void> {
  const c = conversation(key);
  if (!c || !c.view.threadIds[0]) return release();
  try {
    let items: ThreadItem[];
    let running: string | null = null;
    if (c.engine === "codex") {
      const answer = await invoke("resume_thread", { workspaceId: c.workspaceId, threadId: c.threadId ?? "" });
      items = itemsFromCodexThread(answer);
      running = runningCodexTurn(answer);
      // What the thread leaves out (a command the person declined), from Codex's own session file.
      if (isAvailable("load_codex_session")) {
        const log = await invoke("load_codex_session", { workspaceId: c.workspaceId, sessionId: c.threadId ?? "" }).catch(() => null);
        items = withDeclinedCommands(items, declinedCodexCommands(log));
      }
    } else if (c.engine === "claude") {
      items = itemsFromTranscript(await invoke("load_claude_session", { workspacePath: c.workspacePath, sessionId: c.view.sessionId ?? "" }), "claude");
    } else if (c.engine === "gemini") {
      items = itemsFromTranscript(await invoke("load_gemini_session", { workspacePath: c.workspacePath, sessionId: c.view.sessionId ?? "" }), "gemini");
    } else if (c.engine === "opencode" && isAvailable("opencode_load_session")) {
      items = itemsFromOpenCodeExport(await invoke("opencode_load_session", { workspaceId: c.workspaceId, sessionId: c.view.sessionId ?? "" }));
    } else items = [];
    const runningTurn = await runningTurnOf(c);
    // What the turn sent while the thread was read is in what it serves again.
    if (runningTurn) flushEvents();
    patch(key, (now) => {
      // A turn still running goes on as it runs, with its Stop, unless its
      // end came while the thread was read.
      const ended = now.view.turnsEnded !== c.view.turnsEnded;
      if (runningTurn && !ended) return { loading: false, view: withRunningTurn(now.view, items, runningTurn, c.engine) };
      const goesOn = running !== null && !ended;
      return { loading: false, view: { ...now.view, items: [...items, ...now.view.items], ...(goesOn ? { status: "running" as const, turnId: now.view.turnId ?? running } : {}) } };
    });
    if (c.engine !== "codex") void serveWaitingRequests(c.workspaceId);
    // The meter's answer would be rendered before the loaded rows are first
    // painted; it waits for that paint.
    afterPaint(() => void readContextMeter(key));
  } catch (error) {
    patch(key, () => ({ loading: false, error: errorText(error) }));
  } finally {
    afterPaint(release);
  }
  if (conversation(key)?.prewarmAfterLoad) {
    patch(key, () => ({ prewarmAfterLoad: false }));
    // Once the loaded rows are painted: the process's start-up would take
    // the machine from the frame that first shows them.
    afterPaint(() => void prewarmConversation(key));
  }
}

// The task after the next frame's paint (where nothing paints, the next task).
function afterPaint(run: () => void): void {
  if (typeof requestAnimationFrame === "undefined" || (typeof document !== "undefined" && document.hidden)) return void setTimeout(run);
  requestAnimationFrame(() => setTimeout(run));
}

// The approvals and questions a turn of the workspace still waits on, sent
// again as they came: a page opened while one waits shows its card (Codex
// sends its own again when its thread is resumed). Each reaches the
// conversations of its thread; a failed read leaves the transcript as it is.
async function serveWaitingRequests(workspaceId: string): Promise<void> {
  if (!isAvailable("list_pending_server_requests")) return;
  const waiting = await invoke("list_pending_server_requests", { workspaceId }).catch(() => null);
  if (Array.isArray(waiting)) for (const message of waiting) routeEvent(workspaceId, readPendingServerRequest(message));
}
