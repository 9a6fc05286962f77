// Completion mail and continuation by reply. When a turn ends and the user
// turned completion mail on, the page asks the native side to mail the
// turn's last answer; while reading replies is on, the page checks the inbox
// at the listener's interval, claims each queued reply and carries it out by
// sending its text to the conversation. The native side never runs a reply
// itself: a claimed command is always completed here, done or refused.
import { i18n, registerStrings } from "../../i18n";
import { command, errorText, invoke, isAvailable } from "../../native";
import type { InboundMailCommand } from "../../native/commands.generated";
import { ensureConversation, onTurnEnd, sendMessage, useConversations, type Conversation, type Engine } from "../conversations";
import { ENGINES } from "../conversations/reducer";
import { reportClientError } from "../diagnostics";
import { sessionTabId } from "../sessionCatalog";
import { useSettings } from "../settings";
import { tabsOf, useUi, type TabRef } from "../ui";
import { workspaceById } from "../workspaces";
import { displayName } from "../workspaces/tree";
import { strings } from "./strings";

registerStrings("companion", strings);

export function mailAvailable(): boolean {
  return isAvailable("send_conversation_completion_email");
}

// The answer the mail carries: the turn's last agent text, else a sentence.
export function completionBody(c: Pick<Conversation, "view">): string {
  for (let i = c.view.items.length - 1; i >= 0; i--) {
    const item = c.view.items[i]!;
    if (item.kind === "user") break;
    if (item.kind === "agent" && item.text.trim()) return item.text.trim();
  }
  return i18n.t(c.view.lastTurnFailed ? "mailTurnFailed" : "mailTurnEnded", { ns: "companion" });
}

// One line, bounded: the subject check refuses line breaks.
export function completionSubject(title: string): string {
  const line = title.replace(/\s+/g, " ").trim().slice(0, 120);
  return i18n.t("mailSubject", { ns: "companion", title: line || i18n.t("mailUntitled", { ns: "companion" }) });
}

let lastMailError: string | null = null;
export const lastCompletionMailError = () => lastMailError;

export async function sendCompletionMail(c: Conversation, turnId: string): Promise<void> {
  if (!mailAvailable() || !c.threadId) return;
  const ws = workspaceById(c.workspaceId);
  const workspaceName = ws ? displayName(ws) : null;
  const title = c.view.title ?? workspaceName ?? "";
  try {
    // Read afresh: the choice may have been saved a moment ago.
    const sender = await invoke("get_email_sender_settings");
    if (!sender.settings.enabled) return;
    const inbound = isAvailable("get_email_inbound_settings") ? (await invoke("get_email_inbound_settings")).settings : null;
    await invoke("send_conversation_completion_email", {
      request: {
        workspaceId: c.workspaceId,
        workspaceName,
        threadId: c.threadId,
        threadName: c.view.title,
        turnId,
        subject: completionSubject(title),
        textBody: completionBody(c),
        // Replies may continue the session only while the user has them read.
        mailDrivenSessionEnabled: inbound?.enabled ?? false,
        nextRecommendations: [],
      },
    });
    lastMailError = null;
  } catch (e) {
    lastMailError = errorText(e);
    reportClientError("mail.completion", { message: lastMailError });
  }
}

// The conversation a command is meant for: same workspace, and the thread it
// was mailed from among the ids the conversation was known under.
export function conversationFor(
  byKey: Readonly<Record<string, Conversation>>,
  command: Pick<InboundMailCommand, "workspaceId" | "threadId">,
): Conversation | null {
  for (const c of Object.values(byKey))
    if (c.workspaceId === command.workspaceId && (c.threadId === command.threadId || c.view.threadIds.includes(command.threadId))) return c;
  return null;
}

// A reply to a conversation the page has not open (the window was restarted,
// or its tab was never opened since): the session opens in a tab of its
// workspace beside the one the user looks at, and takes the reply there.
export function openConversationFor(command: Pick<InboundMailCommand, "workspaceId" | "threadId">): Conversation | null {
  const ws = workspaceById(command.workspaceId);
  if (!ws || !command.threadId) return null;
  // The non-Codex agents' threads are "engine:session"; a Codex thread is its bare id.
  const colon = command.threadId.indexOf(":");
  const prefix = colon > 0 ? command.threadId.slice(0, colon) : "";
  const engine: Engine = prefix && prefix !== "codex" && (ENGINES as readonly string[]).includes(prefix) ? (prefix as Engine) : "codex";
  const sessionId = engine === "codex" ? command.threadId : command.threadId.slice(colon + 1);
  if (!sessionId) return null;
  const tab: TabRef = {
    id: sessionTabId({ sessionId, engine }),
    kind: "conversation",
    titleKey: "companion:mailReplyTab",
    params: { sessionId, engine },
  };
  const tabs = tabsOf(ws.id);
  // A tab the page keeps for that session (reopened after a reload under the
  // id it was started with) takes the reply: one tab per session.
  const bare = (id: unknown) => (typeof id === "string" && id.startsWith(`${engine}:`) ? id.slice(engine.length + 1) : id);
  const kept = tabs.extra.find((t) => t.kind === "conversation" && t.params?.engine === engine && bare(t.params?.sessionId) === sessionId);
  const key = kept?.id ?? tab.id;
  if (!kept && !tabs.extra.some((t) => t.id === tab.id)) useUi.setState((s) => ({ tabs: { ...s.tabs, [ws.id]: { ...tabs, extra: [...tabs.extra, tab] } } }));
  return ensureConversation(key, { workspaceId: ws.id, workspacePath: ws.path, engine, sessionId });
}

// The message a reply becomes: a change request's own words, or "go on".
export function commandText(command: Pick<InboundMailCommand, "action" | "detail">): string | null {
  const detail = command.detail?.trim();
  if (command.action === "change") return detail || null;
  if (command.action === "next") return detail || i18n.t("mailContinue", { ns: "companion" });
  return null;
}

let working: Promise<number> | null = null;

// Claims and carries out every queued command; answers how many ran.
export function workMailQueue(): Promise<number> {
  if (!isAvailable("claim_next_email_mail_command")) return Promise.resolve(0);
  working ??= (async () => {
    let ran = 0;
    try {
      for (let n = 0; n < 50; n++) {
        const { command } = await invoke("claim_next_email_mail_command", {});
        if (!command) break;
        const text = commandText(command);
        const target = conversationFor(useConversations.getState().byKey, command) ?? (text ? openConversationFor(command) : null);
        if (!target || !text) {
          await invoke("complete_email_mail_command", {
            request: { commandId: command.id, status: "rejected", rejectReason: target ? "unsupported_action" : "conversation_not_open" },
          });
          continue;
        }
        try {
          await sendMessage(target.key, { text });
          await invoke("complete_email_mail_command", { request: { commandId: command.id, status: "done", rejectReason: null } });
          ran++;
        } catch (e) {
          await invoke("complete_email_mail_command", { request: { commandId: command.id, status: "rejected", rejectReason: errorText(e) } });
        }
      }
    } finally {
      working = null;
    }
    return ran;
  })();
  return working;
}

// One inbox check followed by the queue.
export async function checkMailNow(): Promise<Awaited<ReturnType<typeof invokeCheck>>> {
  const checked = await invokeCheck();
  await workMailQueue();
  return checked;
}
const invokeCheck = () => invoke("check_email_inbox", { request: {} });

let timer: ReturnType<typeof setTimeout> | null = null;
let stopTurnEnd: (() => void) | null = null;

function schedule(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  const inbound = useSettings.getState().settings?.emailInbound;
  if (!inbound?.enabled || !isAvailable("check_email_inbox")) return;
  // The stored interval is bounded by the native side; ten seconds at least.
  const seconds = Math.max(10, inbound.pollIntervalSeconds || 300);
  timer = setTimeout(() => {
    timer = null;
    checkMailNow()
      .catch((e) => reportClientError("mail.inbox", { message: errorText(e) }))
      .finally(schedule);
  }, seconds * 1000);
}

// Started once by the window: the turn-end mail and the inbox schedule,
// which follows the settings as they change.
export function followMail(): () => void {
  if (!mailAvailable()) return () => {};
  stopTurnEnd ??= onTurnEnd((c, turnId) => void sendCompletionMail(c, turnId));
  let last = "";
  const stopSettings = useSettings.subscribe((s) => {
    const inbound = s.settings?.emailInbound;
    const key = `${inbound?.enabled}:${inbound?.pollIntervalSeconds}`;
    if (key !== last) {
      last = key;
      schedule();
    }
  });
  last = `${useSettings.getState().settings?.emailInbound?.enabled}:${useSettings.getState().settings?.emailInbound?.pollIntervalSeconds}`;
  schedule();
  return () => {
    stopSettings();
    stopTurnEnd?.();
    stopTurnEnd = null;
    if (timer) clearTimeout(timer);
    timer = null;
  };
}

// Mail sessions.
export const listEmailMailSessions = command("list_email_mail_sessions");
export const mutateEmailMailSession = command("mutate_email_mail_session");
export const listEmailMailSessionsAvailable = () => isAvailable("list_email_mail_sessions");

// The mail sender's and the inbound listener's settings.
export const getEmailSenderSettings = command("get_email_sender_settings");
export const updateEmailSenderSettings = command("update_email_sender_settings");
export const sendTestEmail = command("send_test_email");
export const getEmailInboundListenerStatus = command("get_email_inbound_listener_status");
export const getEmailInboundSettings = command("get_email_inbound_settings");
export const updateEmailInboundSettings = command("update_email_inbound_settings");
export const getEmailInboundListenerStatusAvailable = () => isAvailable("get_email_inbound_listener_status");
export const getEmailSenderSettingsAvailable = () => isAvailable("get_email_sender_settings");
export const getEmailInboundSettingsAvailable = () => isAvailable("get_email_inbound_settings");
