// Compaction and rewind: Codex's summary of a thread's context, and a
// conversation taken back to before one of its messages.
import { invoke, isAvailable } from "../../native";
import { i18n } from "../../i18n";
import { itemsFromTranscript } from "./pastSessions";
import { giveSessionTitle, sessionTitle } from "../sessionTitles";
import { asObject, conversation, patch, type Conversation } from "./record";
import { titleThreadId } from "./titles";
import type { Engine, ThreadItem } from "./reducer";
import { PageError } from "../../i18n/pageError";

// Codex summarises the thread's context on its app-server; nothing is lost.
export async function compactConversation(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "codex" || !c.threadId) throw new PageError(() => i18n.t("errors.compactCodexOnly"));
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
  if (!c) throw new PageError(() => i18n.t("errors.conversationClosed"));
  if (c.view.status !== "idle" || c.sending) throw new PageError(() => i18n.t("errors.rewindWait"));
  const point = rewindPoint(c.view.items, userItemId);
  if (!point) throw new PageError(() => i18n.t("errors.rewindFirst"));
  let messageId = userItemId;
  let sessionId = c.engine === "codex" ? (c.threadId ?? "") : (c.view.sessionId ?? "");
  if (!sessionId) throw new PageError(() => i18n.t("errors.noThreadYet"));
  if (c.engine === "claude") {
    // Live messages carry local ids; the transcript names the message.
    const users = itemsFromTranscript(await invoke("load_claude_session", { workspacePath: c.workspacePath, sessionId }), "claude").filter((i) => i.kind === "user");
    const target = users[point.turnIndex];
    if (!target) throw new PageError(() => i18n.t("errors.rewindNotFound"));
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
    if (typeof child !== "string" || !child.trim()) throw new PageError(() => i18n.t("errors.rewindNoThread"));
    const id = child.trim();
    patch(key, (now) => ({ threadId: id, view: { ...now.view, threadIds: [id], turnId: null, items: point.kept } }));
    await keepTitle(c, id);
  } else {
    const answer = asObject(await invoke("fork_claude_session_from_message", { workspacePath: c.workspacePath, sessionId, messageId }));
    const next = answer.sessionId;
    if (typeof next !== "string" || !next) throw new PageError(() => i18n.t("errors.rewindNoSession"));
    const threadId = `claude:${next}`;
    patch(key, (now) => ({ threadId, view: { ...now.view, threadIds: [threadId], sessionId: next, turnId: null, items: point.kept } }));
    await keepTitle(c, threadId);
    // Claude cannot cut a session: the one rewound from stays on disk, put
    // away with the archived ones, so the conversation is listed once, as
    // the session it continues in (as a Codex rewind archives its old thread).
    // Not waited for: the composer takes the message back at once.
    if (isAvailable("archive_workspace_sessions"))
      void invoke("archive_workspace_sessions", { workspaceId: c.workspaceId, sessionIds: [`claude:${sessionId}`] }).catch(() => undefined);
  }
  return point.text;
}

// The thread continues under another id: the title it had (given by the
// person or generated) goes with it, in the title store and on every place
// that names it, instead of the new thread's first message.
async function keepTitle(before: Conversation, nextThreadId: string): Promise<void> {
  const previous = titleThreadId(before);
  if (!previous || previous === nextThreadId) return;
  const title = before.view.title ?? sessionTitle(before.workspaceId, previous);
  if (isAvailable("rename_thread_title_key"))
    await invoke("rename_thread_title_key", { workspaceId: before.workspaceId, oldThreadId: previous, newThreadId: nextThreadId }).catch(() => undefined);
  if (title?.trim()) giveSessionTitle(before.workspaceId, nextThreadId, title.trim());
}
