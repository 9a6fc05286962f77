// The view each kind of workspace tab shows; each loads with its first use.
import { createElement, lazy, useEffect, useState, type ComponentType, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { preloadable } from "../../components/preloadable";
import type { TabViewProps } from "../../stores/ui";
import { COMPANION_TOOLS, toolTabId } from "../../stores/companion/tools";
// The composer's dictation button, offered to every conversation.
import "./composerAccessories";

type TabView = ComponentType<TabViewProps>;

// The tab a workspace opens on, loaded while the workbench starts. The first
// render does not wait for it (the sidebar is drawn first): until its chunk is
// in it shows the loading notice, and then its content at once, not after
// the minimum React keeps a suspended view's fallback on the screen.
const home = preloadable(() => import("../WorkspaceHome"));
export const preloadFirstTab = home.preload;

function HomeTab(props: TabViewProps): ReactElement {
  const { t } = useTranslation();
  const [ready, setReady] = useState(() => home.loaded());
  useEffect(() => {
    if (ready) return;
    let live = true;
    // A failed load is left to the lazy view below, which asks again and
    // reaches the view's error boundary.
    const done = () => live && setReady(true);
    void home.preload().then(done, done);
    return () => {
      live = false;
    };
  }, [ready]);
  if (!ready) return createElement("div", { className: "loading", role: "status" }, t("app.loading"));
  return createElement(home.Component, props);
}

export const TAB_VIEWS: Record<string, TabView> = {
  home: HomeTab,
  git: lazy(() => import("../GitDiffPanel")),
  files: lazy(() => import("../FilesView")),
  terminal: lazy(() => import("../TerminalView/Tab")),
  conversation: lazy(() => import("../ConversationView")),
  sessions: lazy(() => import("../ConversationView/SessionsTab")),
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
  // The Sessions list is named by its kind, in the page's language of the moment.
  sessions: "app.allSessions",
  // The companion tools' tabs follow the page's language too.
  ...Object.fromEntries(COMPANION_TOOLS.map((tool) => [toolTabId(tool.kind), `companion:${tool.label}`])),
};
