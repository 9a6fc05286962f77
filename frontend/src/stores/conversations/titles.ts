// A conversation's title: asked of the agent for a new Codex thread, given
// by the person, or given elsewhere (the Sessions list).
import { invoke, isAvailable } from "../../native";
import { i18n } from "../../i18n";
import { usePage } from "../boot";
import { giveSessionTitle } from "../sessionTitles";
import { conversation, patch } from "./record";
import { titleThreadId } from "./state";
import { PageError } from "../../i18n/pageError";

export async function generateTitle(key: string, threadId: string, userMessage: string): Promise<void> {
  const c = conversation(key);
  if (!c || !isAvailable("generate_thread_title")) return;
  try {
    const title = await invoke("generate_thread_title", { workspaceId: c.workspaceId, threadId, userMessage, preferredLanguage: usePage.getState().language });
    // A title the user gave meanwhile, or one the thread's events brought, stays.
    if (typeof title !== "string" || !title.trim()) return;
    let taken = false;
    patch(key, (now) => {
      if (now.threadId !== threadId || now.view.title) return {};
      taken = true;
      return { view: { ...now.view, title } };
    });
    // The sidebar, Home and the Sessions list name the thread as its tab
    // does from now on, not by its first message until they read the
    // catalog's titles again.
    if (taken) giveSessionTitle(c.workspaceId, threadId, title.trim());
  } catch {
    // The first message stays the tab's name.
  }
}

export { titleThreadId };

// Renames the conversation's thread; the store answers the title it kept.
export async function renameConversation(key: string, title: string): Promise<void> {
  const c = conversation(key);
  const threadId = c ? titleThreadId(c) : null;
  if (!c || !threadId) throw new PageError(() => i18n.t("errors.noThreadToRename"));
  const stored = await invoke("set_thread_title", { workspaceId: c.workspaceId, threadId, title: title.trim() });
  const kept = typeof stored === "string" && stored ? stored : title.trim();
  patch(key, (now) => ({ view: { ...now.view, title: kept } }));
  giveSessionTitle(c.workspaceId, threadId, kept);
}

// The title given elsewhere (the Sessions list), taken as the conversation's own.
export function setConversationTitle(key: string, title: string): void {
  if (conversation(key) && title.trim()) patch(key, (now) => ({ view: { ...now.view, title: title.trim() } }));
}
