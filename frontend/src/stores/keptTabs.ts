// The tabs open in each workspace, kept by each page in the "layout" store
// (stores/pageKept) so that a reload (or the next start) opens them again: a
// conversation by the session it continues in (one its agent has not named
// yet only while it holds unsent text, as a new conversation of its agent
// and choices), a shared session by its thread, every other tab
// (the Sessions list, a board) by its kind and identity. A tab named by its
// kind is kept without its name, which the page gives it again in its
// language of the moment.
import { unsentKept, useUnsent } from "./keptUnsent";
import { KEPT_TABS, readKept, writeKept } from "./pageKept";
import { sessionOfConversation, useConversations } from "./conversations/state";
import { FIXED_TABS, useUi, type TabRef, type WorkspaceTabs } from "./ui";
import { workspaceById } from "./workspaces";

function keptTab(workspaceId: string, tab: TabRef): TabRef | null {
  if (tab.kind !== "conversation") return { id: tab.id, kind: tab.kind, ...(tab.params ? { params: tab.params } : {}) };
  const title = { ...(tab.title ? { title: tab.title } : {}), ...(tab.titleKey ? { titleKey: tab.titleKey } : {}) };
  const shared = tab.params?.sharedThreadId;
  if (typeof shared === "string" && shared) return { id: tab.id, kind: tab.kind, ...title, params: { sharedThreadId: shared, engine: tab.params?.engine } };
  const open = useConversations.getState().byKey[tab.id];
  const named = open ? sessionOfConversation(open) : null;
  const engine = named?.engine ?? tab.params?.engine;
  const sessionId = named?.sessionId ?? tab.params?.sessionId;
  if (typeof sessionId === "string" && sessionId) return typeof engine === "string" ? { id: tab.id, kind: tab.kind, ...title, params: { engine, sessionId } } : null;
  // Not named by its agent yet: kept only for the text typed in it, with
  // its agent and choices, and reopened as a new conversation.
  const chosen = open?.engine ?? tab.params?.engine;
  if (typeof chosen !== "string" || !unsentKept(workspaceId, tab.id)) return null;
  const choice = open ? (({ accessMode, model, effort, collaboration }) => ({ accessMode, model, effort, collaboration }))(open.choice) : tab.params?.choice;
  return { id: tab.id, kind: tab.kind, ...title, params: { engine: chosen, ...(choice ? { choice } : {}) } };
}

export function keptTabs(): Record<string, WorkspaceTabs> {
  const out: Record<string, WorkspaceTabs> = {};
  for (const [workspaceId, tabs] of Object.entries(useUi.getState().tabs)) {
    const extra = tabs.extra.flatMap((t) => keptTab(workspaceId, t) ?? []);
    const fixed = (FIXED_TABS as readonly string[]).includes(tabs.active);
    const active = fixed || extra.some((t) => t.id === tabs.active) ? tabs.active : "home";
    if (extra.length > 0 || active !== "home") out[workspaceId] = { extra, active };
  }
  return out;
}

export function keepOpenTabs(): () => void {
  let last = JSON.stringify(keptTabs());
  const keep = () => {
    const now = keptTabs();
    const text = JSON.stringify(now);
    if (text === last) return;
    last = text;
    writeKept("layout", KEPT_TABS, now);
  };
  const stops = [useUi.subscribe(keep), useConversations.subscribe(keep), useUnsent.subscribe(keep)];
  return () => stops.forEach((stop) => stop());
}

const isTab = (value: unknown): value is TabRef => {
  const tab = value as TabRef | null;
  return !!tab && typeof tab === "object" && typeof tab.id === "string" && !!tab.id && typeof tab.kind === "string" && !(FIXED_TABS as readonly string[]).includes(tab.id);
};

// A tab as it reopens: one named by its kind gets its name from the page.
function reopened(tab: TabRef): TabRef {
  if (tab.titleKey !== undefined && typeof tab.titleKey !== "string") {
    const { titleKey: _bad, ...rest } = tab;
    tab = rest;
  }
  if (tab.kind === "conversation" || tab.title === undefined) return tab;
  const { title: _named, ...rest } = tab;
  return rest;
}

// The kept tabs of the workspaces still registered, before the address or
// the kept place picks the tab shown.
export function restoreOpenTabs(): void {
  const kept = readKept("layout", KEPT_TABS);
  if (!kept || typeof kept !== "object" || Array.isArray(kept)) return;
  const tabs = { ...useUi.getState().tabs };
  for (const [workspaceId, value] of Object.entries(kept as Record<string, unknown>)) {
    if (!workspaceById(workspaceId) || !value || typeof value !== "object") continue;
    const { extra, active } = value as { extra?: unknown; active?: unknown };
    const restored = Array.isArray(extra) ? extra.filter(isTab).map(reopened) : [];
    const shown = typeof active === "string" && ((FIXED_TABS as readonly string[]).includes(active) || restored.some((t) => t.id === active)) ? active : "home";
    tabs[workspaceId] = { extra: restored, active: shown };
  }
  useUi.setState({ tabs });
}
