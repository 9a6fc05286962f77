// The view each kind of workspace tab shows; each loads with its first use.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { TabViewProps } from "../../stores/ui";
import { COMPANION_TOOLS, toolTabId } from "../../stores/companion/tools";
// The composer's dictation button, offered to every conversation.
import "./composerAccessories";

type TabView = LazyExoticComponent<ComponentType<TabViewProps>>;

export const TAB_VIEWS: Record<string, TabView> = {
  home: lazy(() => import("../WorkspaceHome")),
  git: lazy(() => import("../GitDiffPanel")),
  files: lazy(() => import("../FilesView")),
  terminal: lazy(() => import("../TerminalView/Tab")),
  conversation: lazy(() => import("../ConversationView")),
  sessions: lazy(() => import("../ConversationView/Sessions")),
  "project-map": lazy(() => import("../ProjectMapPanel")),
  memory: lazy(() => import("../ProjectMemoryPanel")),
  notes: lazy(() => import("../NoteCardsPanel")),
  kanban: lazy(() => import("../KanbanView")),
  canvas: lazy(() => import("../IntentCanvasManager")),
  browser: lazy(() => import("../BrowserDock")),
  chat: lazy(() => import("../VantiroChatView")),
  mail: lazy(() => import("../MailSessionsPanel")),
};

// The tab's label key in the shell's texts, for the fixed tabs.
// What a tab of a kind is called until it has a title of its own.
export const KIND_TAB_LABELS: Record<string, string> = {
  conversation: "app.tabConversation",
};

export const FIXED_TAB_LABELS: Record<string, string> = {
  home: "app.tabHome",
  git: "app.tabGit",
  files: "app.tabFiles",
  terminal: "app.tabTerminal",
  // The companion tools' tabs follow the page's language too.
  ...Object.fromEntries(COMPANION_TOOLS.map((tool) => [toolTabId(tool.kind), `companion:${tool.label}`])),
};
