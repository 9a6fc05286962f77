// A thread's and its turns' course: started, named, running, ended, failed,
// stalled, and the tools a collaboration mode refused.
import { endStreaming, endTurn, rec, STOPPED, str, threadIdOf, turnIdOf, type Draft, type Handlers } from "./draft";

// The stop is said once, whether the error or the turn's end says it first.
function sayStopped(draft: Draft): void {
  const last = draft.items[draft.items.length - 1];
  if (last?.kind === "notice" && last.textKey === "turnStopped") return;
  draft.notice("info", "", "turnStopped");
}

export const TURN_EVENTS: Handlers = {
  "thread/started": (draft, m, params) => {
    const view = draft.view;
    const session = str(params.sessionId);
    if (session && session !== "pending") view.sessionId = session;
    const thread = threadIdOf(m);
    if (thread && !view.threadIds.includes(thread)) view.threadIds = [...view.threadIds, thread];
    const name = str(rec(params.thread).name ?? rec(params.thread).title);
    if (name) view.title = name;
  },
  "thread/name/updated": (draft, _m, params) => {
    const view = draft.view;
    const name = str(params.threadName ?? params.name ?? params.title);
    if (name) view.title = name;
  },
  "turn/started": (draft, m) => {
    const view = draft.view;
    view.status = "running";
    view.turnId = turnIdOf(m) ?? view.turnId;
  },
  "thread/status/changed": (draft, _m, params) => {
    const view = draft.view;
    const type = str(rec(params.status).type);
    if (type === "active") view.status = "running";
  },
  // Not shown in the thread.
  "turn/diff/updated": () => {},
  "turn/completed": (draft, m, params) => {
    const view = draft.view;
    const turn = rec(params.turn);
    const status = str(turn.status);
    const error = str(rec(turn.error).message) || str(turn.error) || str(params.error);
    endStreaming(draft);
    const stopped = STOPPED.test(error);
    const failed = !stopped && (status === "failed" || !!error);
    if (failed) draft.notice("error", error, error ? undefined : "turnFailed");
    else if (stopped || status === "interrupted") sayStopped(draft);
    // The final text stands in when nothing streamed (a turn of one answer).
    const finalText = str(rec(params.result).text);
    let lastUser = -1;
    draft.items.forEach((i, at) => {
      if (i.kind === "user") lastUser = at;
    });
    const anyAgent = draft.items.some((i, at) => at > lastUser && i.kind === "agent");
    if (finalText && !anyAgent) draft.put({ kind: "agent", id: `final-${turnIdOf(m) ?? view.turnsEnded}`, text: finalText, streaming: false, engine: draft.engine });
    endTurn(view, failed);
  },
  "turn/error": (draft, _m, params) => {
    const view = draft.view;
    endStreaming(draft);
    const error = str(params.error);
    // An error that leads with its code ("[CODE] sentence") is said once, as
    // a sentence: Claude's refusal of full access to root, OpenCode's
    // refusal of a model (named) and Gemini's of a folder it does not trust
    // in the page's own words, saying what works; any other by its sentence
    // alone.
    const coded = /^\[([A-Z][A-Z0-9_]*)\]\s*([\s\S]*)$/.exec(error);
    if (STOPPED.test(error)) {
      sayStopped(draft);
      if (view.status !== "idle") endTurn(view, false);
      else view.requests = [];
      return;
    }
    const refusedModel = coded?.[1] === "OPENCODE_MODEL_REFUSED" ? (/^OpenCode refused the model "([^"]*)"/.exec(coded[2] ?? "")?.[1] ?? null) : null;
    if (coded?.[1] === "CLAUDE_FULL_ACCESS_AS_ROOT") draft.notice("error", "", "fullAccessAsRoot");
    else if (coded?.[1] === "GEMINI_FOLDER_UNTRUSTED") draft.notice("error", "", "geminiFolderUntrusted");
    else if (refusedModel !== null) draft.notice("error", "", "openCodeModelRefused", { model: refusedModel });
    else if (coded?.[2]) draft.notice("error", coded[2]);
    else draft.notice("error", error, !error ? "turnFailed" : undefined);
    if (view.status !== "idle") endTurn(view, true);
    else view.requests = [];
  },
  "error": (draft, _m, params) => {
    const error = rec(params.error);
    const text = str(error.message) || str(params.message) || str(params.error);
    draft.notice(params.willRetry ? "warning" : "error", text);
  },
  // Not shown in the thread.
  "warning": () => {},
  "collaboration/modeBlocked": (draft, _m, params) => {
    const method = str(params.blockedMethod ?? params.blocked_method);
    const suggestion = str(params.suggestion);
    const itemId = str(params.requestId ?? params.request_id) || null;
    const what = /commandExecution/.test(method) ? "command" : /requestUserInput/.test(method) ? "question" : "other";
    const fullAccess = /full[- ]access/i.test(suggestion) && params.fullAccessRefused !== true;
    const way = fullAccess ? "full-access" : /plan mode/i.test(suggestion) ? "read-only" : null;
    const refused = itemId ? draft.get(itemId) : undefined;
    // The refused tool did not run: it is never shown as done.
    if (refused && (refused.kind === "command" || refused.kind === "tool" || refused.kind === "fileChange")) draft.put({ ...refused, status: "failed" });
    // Codex's plan mode gives its own reason; Claude's refusals are explained.
    if (draft.engine !== "claude") {
      draft.notice("warning", str(params.reason) || str(params.message) || "Blocked by the collaboration mode.");
      return;
    }
    draft.put({
      kind: "blocked",
      id: `blocked-${itemId ?? draft.items.length}`,
      what,
      toolName: str(params.toolName ?? params.tool_name),
      reason: str(params.reason) || str(params.message) || "Blocked by the collaboration mode.",
      suggestion,
      itemId,
      way,
    });
  },
  "turn/stalled": (draft, _m, params) => {
    const view = draft.view;
    view.status = "stalled";
    draft.notice("warning", str(params.message) || str(params.reason) || "The agent has not answered for a while.");
  },
};
