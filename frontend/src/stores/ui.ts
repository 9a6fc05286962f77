// Where the user is: the chosen workspace, its tabs, which panels are open and
// how big they are, the dialog on screen. Sizes and collapsed states are kept
// in the "layout" client store, and so are the open tabs (stores/address
// keeps them, by the sessions their conversations continue in).
import { create } from "zustand";
import { patchClientStore, readClientValue } from "./clientStore";

export type FixedTabKind = "home" | "git" | "files" | "terminal";
export const FIXED_TABS: readonly FixedTabKind[] = ["home", "git", "files", "terminal"];

export interface TabRef {
  id: string; // unique within the workspace; a fixed tab's id is its kind
  kind: string;
  title?: string;
  // Until it has a title: the key of the name the page gives it in its
  // language of the moment ("namespace:key").
  titleKey?: string;
  params?: Record<string, unknown>;
}

// What the view of a workspace tab is given.
export interface TabViewProps {
  workspaceId: string;
  tab: TabRef;
}

export interface WorkspaceTabs {
  extra: TabRef[]; // tabs beyond the fixed four (conversations, tools)
  active: string;
}

export type Overlay = "settings" | "search" | "about" | "release-notes" | "documentation" | "update-check" | null;

export type Dialog =
  | { kind: "add-workspace" }
  | { kind: "worktree"; parentId: string }
  | { kind: "clone"; sourceId: string }
  | { kind: "remove"; workspaceId: string }
  | { kind: "rename"; workspaceId: string }
  | { kind: "workspace-settings"; workspaceId: string }
  | { kind: "new-group" }
  | { kind: "rename-group"; groupId: string }
  | { kind: "lock-panel"; panel: string }
  | { kind: "worktree-result"; workspaceId: string }
  | null;

export interface Layout {
  sidebarCollapsed: boolean;
  sidebarWidth: number;
  rightPanelOpen: boolean;
  rightPanelWidth: number;
  filesPanelOpen: boolean;
  bottomPanelOpen: boolean;
  bottomPanelHeight: number;
  collapsedGroups: string[];
  lockedPanels: string[];
}

export const DEFAULT_LAYOUT: Layout = {
  sidebarCollapsed: false,
  sidebarWidth: 260,
  rightPanelOpen: false,
  rightPanelWidth: 380,
  filesPanelOpen: false,
  bottomPanelOpen: false,
  bottomPanelHeight: 260,
  collapsedGroups: [],
  lockedPanels: [],
};

interface UiState {
  activeWorkspaceId: string | null;
  tabs: Record<string, WorkspaceTabs>;
  overlay: Overlay;
  settingsSection: string | null;
  dialog: Dialog;
  layout: Layout;
  unlockedPanels: string[];
}

export const useUi = create<UiState>(() => ({
  activeWorkspaceId: null,
  tabs: {},
  overlay: null,
  settingsSection: null,
  dialog: null,
  layout: DEFAULT_LAYOUT,
  unlockedPanels: [],
}));

function clamp(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

// Where the workbench lays itself out for a narrow window, and where the
// window is a phone's: there it opens on the content.
export const NARROW_QUERY = "(max-width: 760px)";
export const PHONE_QUERY = "(max-width: 480px)";

// Takes the sizes kept in the "layout" store (after it loaded).
export function restoreLayout(): void {
  const d = DEFAULT_LAYOUT;
  const strings = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);
  const layout: Layout = {
    sidebarCollapsed: readClientValue("layout", "sidebarCollapsed", d.sidebarCollapsed) === true,
    sidebarWidth: clamp(readClientValue("layout", "sidebarWidth", d.sidebarWidth), 180, 560, d.sidebarWidth),
    rightPanelOpen: readClientValue("layout", "rightPanelOpen", d.rightPanelOpen) === true,
    rightPanelWidth: clamp(readClientValue("layout", "rightPanelWidth", d.rightPanelWidth), 240, 900, d.rightPanelWidth),
    filesPanelOpen: readClientValue("layout", "filesPanelOpen", d.filesPanelOpen) === true,
    bottomPanelOpen: readClientValue("layout", "bottomPanelOpen", d.bottomPanelOpen) === true,
    bottomPanelHeight: clamp(readClientValue("layout", "bottomPanelHeight", d.bottomPanelHeight), 120, 900, d.bottomPanelHeight),
    collapsedGroups: strings(readClientValue("layout", "collapsedGroups", [])),
    lockedPanels: strings(readClientValue("layout", "lockedPanels", [])),
  };
  // A phone opens on the content: its sidebar would cover nearly all of it,
  // and is one tap away. What is kept for wider screens stays.
  // A window not shown yet has no width to go by.
  const shown = typeof document !== "undefined" && document.visibilityState === "visible" && typeof window !== "undefined" && window.innerWidth > 0;
  if (shown && typeof matchMedia !== "undefined" && matchMedia(PHONE_QUERY).matches) layout.sidebarCollapsed = true;
  const active = readClientValue<string | null>("app", "activeWorkspaceId", null);
  useUi.setState({ layout, activeWorkspaceId: typeof active === "string" ? active : null });
}

// A page made narrow (a window resized, a browser turned) shows its content:
// the drawers that would lie over it (the sidebar, the right and files
// panels) close, for this page only, so an approval card or a message is
// never left under them; made wide again, it lays them out as they are kept.
export function followWidth(narrow: boolean): void {
  const d = DEFAULT_LAYOUT;
  useUi.setState((s) => ({
    layout: narrow
      ? { ...s.layout, sidebarCollapsed: true, rightPanelOpen: false, filesPanelOpen: false }
      : {
          ...s.layout,
          sidebarCollapsed: readClientValue("layout", "sidebarCollapsed", d.sidebarCollapsed) === true,
          rightPanelOpen: readClientValue("layout", "rightPanelOpen", d.rightPanelOpen) === true,
          filesPanelOpen: readClientValue("layout", "filesPanelOpen", d.filesPanelOpen) === true,
        },
  }));
}

// In a narrow page the sidebar and the right and files panels are drawers
// over the content: whether one is open is the narrow page's own, and the
// wide page's kept choice changes only from a wide page.
const DRAWERS: readonly (keyof Layout)[] = ["sidebarCollapsed", "rightPanelOpen", "filesPanelOpen"];

function narrowNow(): boolean {
  return typeof matchMedia !== "undefined" && matchMedia(NARROW_QUERY).matches;
}

export function setLayout(change: Partial<Layout>): void {
  useUi.setState((s) => ({ layout: { ...s.layout, ...change } }));
  const kept = narrowNow() ? Object.fromEntries(Object.entries(change).filter(([key]) => !DRAWERS.includes(key as keyof Layout))) : change;
  if (Object.keys(kept).length > 0) patchClientStore("layout", kept);
}

export function toggleGroupCollapsed(groupKey: string): void {
  const current = useUi.getState().layout.collapsedGroups;
  setLayout({
    collapsedGroups: current.includes(groupKey) ? current.filter((g) => g !== groupKey) : [...current, groupKey],
  });
}

export function selectWorkspace(id: string | null): void {
  useUi.setState({ activeWorkspaceId: id });
  patchClientStore("app", { activeWorkspaceId: id });
}

export function tabsOf(workspaceId: string): WorkspaceTabs {
  return useUi.getState().tabs[workspaceId] ?? { extra: [], active: "home" };
}

// Whether the workspace has a tab of this id open (beside its fixed ones).
export function isOpenTab(workspaceId: string, tabId: string): boolean {
  return !!useUi.getState().tabs[workspaceId]?.extra.some((t) => t.id === tabId);
}

export function activateTab(workspaceId: string, tabId: string): void {
  useUi.setState((s) => ({ tabs: { ...s.tabs, [workspaceId]: { ...tabsOf(workspaceId), active: tabId } } }));
}

// Opens (or brings forward) a tab of the workspace.
export function openTab(workspaceId: string, tab: TabRef): void {
  const current = tabsOf(workspaceId);
  const isFixed = (FIXED_TABS as readonly string[]).includes(tab.id);
  const extra = isFixed || current.extra.some((t) => t.id === tab.id) ? current.extra.map((t) => (t.id === tab.id ? { ...t, ...tab } : t)) : [...current.extra, tab];
  useUi.setState((s) => ({ tabs: { ...s.tabs, [workspaceId]: { extra, active: tab.id } } }));
}

// A new name for an open tab; the chosen tab stays chosen.
export function renameTab(workspaceId: string, tabId: string, title: string): void {
  const current = tabsOf(workspaceId);
  if (!current.extra.some((t) => t.id === tabId)) return;
  const extra = current.extra.map((t) => (t.id === tabId ? { ...t, title } : t));
  useUi.setState((s) => ({ tabs: { ...s.tabs, [workspaceId]: { ...current, extra } } }));
}

// A new conversation's tab, under an id no tab of this page had: a tab a
// reload brought back keeps the id it had, and so does its unsent text.
let newConversationSeq = 0;
export function openNewConversation(workspaceId: string): void {
  const taken = new Set(tabsOf(workspaceId).extra.map((t) => t.id));
  let id: string;
  do id = `new-conversation-${Date.now().toString(36)}-${++newConversationSeq}`;
  while (taken.has(id));
  openTab(workspaceId, { id, kind: "conversation", params: { fresh: true } });
}

export function closeTab(workspaceId: string, tabId: string): void {
  const current = tabsOf(workspaceId);
  const at = current.extra.findIndex((t) => t.id === tabId);
  if (at < 0) return;
  const extra = current.extra.filter((t) => t.id !== tabId);
  const active = current.active === tabId ? (extra[Math.max(0, at - 1)]?.id ?? "home") : current.active;
  useUi.setState((s) => ({ tabs: { ...s.tabs, [workspaceId]: { extra, active } } }));
}

// Every tab of the workspace in the order the tab list shows them.
export function allTabs(workspaceId: string): TabRef[] {
  return [...FIXED_TABS.map((kind) => ({ id: kind, kind })), ...tabsOf(workspaceId).extra];
}

export function cycleTab(workspaceId: string, delta: 1 | -1, kind?: string): void {
  const tabs = allTabs(workspaceId).filter((t) => !kind || t.kind === kind);
  if (tabs.length === 0) return;
  const at = tabs.findIndex((t) => t.id === tabsOf(workspaceId).active);
  const next = tabs[(at + delta + tabs.length) % tabs.length];
  if (next) activateTab(workspaceId, next.id);
}

export function openOverlay(overlay: Overlay, section: string | null = null): void {
  useUi.setState({ overlay, settingsSection: section });
}

export function openDialog(dialog: Dialog): void {
  useUi.setState({ dialog });
}

export function closeDialog(): void {
  useUi.setState({ dialog: null });
}

export function markPanelUnlocked(panel: string): void {
  useUi.setState((s) => ({ unlockedPanels: s.unlockedPanels.includes(panel) ? s.unlockedPanels : [...s.unlockedPanels, panel] }));
}
