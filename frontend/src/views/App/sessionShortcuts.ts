// The shortcuts of the conversation shown in the active tab: interrupt its
// turn, archive its thread, close it. They are the page's own keys in the
// window and in a browser alike (the native menu has no items for them).
// The conversations' record only: a conversation's turn can be stopped only
// once the conversation code that opened it has loaded.
import { useConversations } from "../../stores/conversations/state";
import { reportClientError } from "../../stores/diagnostics";
import { notify } from "../../stores/notices";
import { errorText } from "../../stores/errors";
import { archiveSession } from "../../stores/sessionCatalog/changes";
import { useSettings } from "../../stores/settings";
import { allTabs, closeTab, openTab, useUi } from "../../stores/ui";
import { i18n } from "../../i18n";
import { matchesShortcut } from "./menuActions";

// The defaults of the settings record, for settings read before these fields.
const DEFAULTS = { interruptShortcut: "ctrl+c", archiveThreadShortcut: "cmd+ctrl+a", closeCurrentSessionShortcut: "cmd+w" } as const;
type Key = keyof typeof DEFAULTS;

function shortcutOf(key: Key): string | null {
  const settings = useSettings.getState().settings as Record<string, unknown> | null;
  const value = settings && key in settings ? settings[key] : DEFAULTS[key];
  return typeof value === "string" && value.trim() ? value : null;
}

function activeConversation(): { workspaceId: string; tabId: string } | null {
  const ui = useUi.getState();
  const workspaceId = ui.activeWorkspaceId;
  if (!workspaceId || ui.overlay || ui.dialog) return null;
  const tabId = ui.tabs[workspaceId]?.active;
  const tab = tabId ? allTabs(workspaceId).find((t) => t.id === tabId) : undefined;
  return tab?.kind === "conversation" ? { workspaceId, tabId: tab.id } : null;
}

// Keys typed into a text field or a terminal stay theirs.
function inTextField(target: EventTarget | null): boolean {
  const el = target instanceof HTMLElement ? target : null;
  return !!el && (el.isContentEditable || el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT");
}

// Whether a text field keeps the keys for its own text: everything but
// Ctrl+Alt with a key that stays its plain letter or digit, which neither
// edits (Ctrl+A, Ctrl+Z …) nor types. AltGr, which a browser reports as
// Ctrl+Alt, types letters such as "ą" on many layouts: those stay typed.
export function fieldKeepsKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "getModifierState">): boolean {
  if (!(event.ctrlKey && event.altKey) || event.getModifierState?.("AltGraph")) return true;
  return event.key.length !== 1 || !/^[a-z0-9]$/i.test(event.key);
}

function inOwnKeys(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && !!target.closest(".xterm, .cm-editor");
}

function hasSelection(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement) return (target.selectionStart ?? 0) !== (target.selectionEnd ?? 0);
  return !!window.getSelection()?.toString();
}

// The archived conversation's tab and view are gone, and with them the focus
// a keyboard user had: it goes to the tab now selected, not to the page's start.
function keepFocusOnTabs(): void {
  requestAnimationFrame(() => {
    if (document.activeElement && document.activeElement !== document.body) return;
    document.querySelector<HTMLElement>('.tabs [role="tab"][aria-selected="true"]')?.focus();
  });
}

function report(where: string, error: unknown): void {
  notify("error", errorText(error));
  reportClientError(where, { message: String(error instanceof Error ? error.message : error) });
}

export function onSessionKey(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || inOwnKeys(event.target)) return false;
  const current = activeConversation();
  if (!current) return false;
  const c = useConversations.getState().byKey[current.tabId];
  // Interrupt: only while a turn runs, and never over a copy of selected text.
  if (matchesShortcut(shortcutOf("interruptShortcut"), event)) {
    if (!c || (c.view.status !== "running" && !c.sending) || hasSelection(event.target)) return false;
    event.preventDefault();
    void import("../../stores/conversations")
      .then(({ stopTurn }) => stopTurn(current.tabId))
      .catch((e) => report("shortcut.interrupt", e));
    return true;
  }
  if (matchesShortcut(shortcutOf("archiveThreadShortcut"), event)) {
    // In a text field the keys may edit or type (see fieldKeepsKey): those
    // stay the field's; Ctrl+Alt and a plain letter archive, as elsewhere.
    if ((inTextField(event.target) && fieldKeepsKey(event)) || !c?.threadId) return false;
    event.preventDefault();
    const entry = { sessionId: c.threadId, engine: c.engine, title: c.view.title ?? "", updatedAt: 0, archivedAt: null, folderId: null };
    // Archived at once, with a way back from its notice: the tab reopens.
    const tab = allTabs(current.workspaceId).find((t) => t.id === current.tabId);
    void archiveSession(current.workspaceId, entry, true).then(
      () => {
        closeTab(current.workspaceId, current.tabId);
        keepFocusOnTabs();
        // Named as its tab names it: a conversation read back from its
        // session may have no title of its own.
        const title = () => entry.title.trim() || tab?.title?.trim() || i18n.t("app.untitledThread");
        notify("success", () => i18n.t("app.archivedByKey", { title: title() }), 10000, {
          label: () => i18n.t("app.undoArchive"),
          run: () =>
            void archiveSession(current.workspaceId, entry, false).then(
              () => tab && openTab(current.workspaceId, tab),
              (e) => report("shortcut.unarchive", e),
            ),
        });
      },
      (e) => report("shortcut.archive", e),
    );
    return true;
  }
  if (matchesShortcut(shortcutOf("closeCurrentSessionShortcut"), event)) {
    event.preventDefault();
    closeTab(current.workspaceId, current.tabId);
    return true;
  }
  return false;
}

export function installSessionShortcuts(): () => void {
  const onKey = (event: KeyboardEvent) => void onSessionKey(event);
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
