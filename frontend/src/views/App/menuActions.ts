// The native menu's events, and in a browser (which has no native menu) the
// same actions by keyboard.
import type { EventName } from "../../native";
import { errorText } from "../../stores/errors";
import { followMenuEvents, playMenuEvent, transport } from "../../stores/shell";
import { useSettings, watchMenuAccelerators } from "../../stores/settings";
import { reportClientError } from "../../stores/diagnostics";
import { windowShown } from "../../stores/boot";
import { cycleTab, openDialog, openNewConversation, openOverlay, selectWorkspace, setLayout, useUi } from "../../stores/ui";
import { buildWorkspaceTree, flatOrder } from "../../stores/workspaces/tree";
import { newWindowAvailable, openNewWindow, useWorkspaces, workspaceById } from "../../stores/workspaces";
import { notify } from "../../stores/notices";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { matchesShortcut } from "../../components/shortcuts";

function activeWorkspace() {
  return workspaceById(useUi.getState().activeWorkspaceId);
}

function cycleWorkspace(delta: 1 | -1): void {
  const order = flatOrder(buildWorkspaceTree(useWorkspaces.getState().workspaces, useSettings.getState().settings?.workspaceGroups ?? []));
  if (order.length === 0) return;
  const at = order.findIndex((w) => w.id === useUi.getState().activeWorkspaceId);
  const next = order[(at + delta + order.length) % order.length];
  if (next) selectWorkspace(next.id);
}

export const MENU_ACTIONS: Partial<Record<EventName, () => void>> = {
  "menu-add-workspace": () => openDialog({ kind: "add-workspace" }),
  "menu-open-settings": () => openOverlay("settings"),
  "menu-open-documentation": () => openOverlay("documentation"),
  "menu-open-release-notes": () => openOverlay("release-notes"),
  "updater-check": () => openOverlay("update-check"),
  "menu-toggle-projects-sidebar": () => setLayout({ sidebarCollapsed: !useUi.getState().layout.sidebarCollapsed }),
  "menu-toggle-git-sidebar": () => setLayout({ rightPanelOpen: !useUi.getState().layout.rightPanelOpen }),
  "menu-toggle-terminal": () => setLayout({ bottomPanelOpen: !useUi.getState().layout.bottomPanelOpen }),
  "menu-toggle-global-search": () => openOverlay(useUi.getState().overlay === "search" ? null : "search"),
  "menu-toggle-debug-panel": () => {
    const { overlay, settingsSection } = useUi.getState();
    if (overlay === "settings" && settingsSection === "diagnostics") openOverlay(null);
    else openOverlay("settings", "diagnostics");
  },
  "menu-next-workspace": () => cycleWorkspace(1),
  "menu-prev-workspace": () => cycleWorkspace(-1),
  "menu-new-agent": () => {
    const ws = activeWorkspace();
    if (!ws) return openDialog({ kind: "add-workspace" });
    openNewConversation(ws.id);
  },
  "menu-new-worktree-agent": () => {
    const ws = activeWorkspace();
    if (ws) openDialog({ kind: "worktree", parentId: ws.parentId ?? ws.id });
  },
  "menu-new-clone-agent": () => {
    const ws = activeWorkspace();
    if (ws) openDialog({ kind: "clone", sourceId: ws.parentId ?? ws.id });
  },
  "menu-new-window": () => {
    if (newWindowAvailable()) void openNewWindow().catch((error) => notify("error", () => nativeErrorText(errorText(error))));
  },
  "menu-next-agent": () => {
    const ws = activeWorkspace();
    if (ws) cycleTab(ws.id, 1, "conversation");
  },
  "menu-prev-agent": () => {
    const ws = activeWorkspace();
    if (ws) cycleTab(ws.id, -1, "conversation");
  },
};

export function installMenuActions(): () => void {
  return followMenuEvents(MENU_ACTIONS);
}

export { matchesShortcut };

const SHORTCUT_EVENTS: [string, EventName][] = [
  ["newAgentShortcut", "menu-new-agent"],
  ["newWorktreeAgentShortcut", "menu-new-worktree-agent"],
  ["newCloneAgentShortcut", "menu-new-clone-agent"],
  ["toggleProjectsSidebarShortcut", "menu-toggle-projects-sidebar"],
  ["toggleGitSidebarShortcut", "menu-toggle-git-sidebar"],
  ["toggleGlobalSearchShortcut", "menu-toggle-global-search"],
  ["toggleDebugPanelShortcut", "menu-toggle-debug-panel"],
  ["toggleTerminalShortcut", "menu-toggle-terminal"],
  ["cycleAgentNextShortcut", "menu-next-agent"],
  ["cycleAgentPrevShortcut", "menu-prev-agent"],
  ["cycleWorkspaceNextShortcut", "menu-next-workspace"],
  ["cycleWorkspacePrevShortcut", "menu-prev-workspace"],
  ["composerModelShortcut", "menu-composer-cycle-model"],
  ["composerAccessShortcut", "menu-composer-cycle-access"],
  ["composerReasoningShortcut", "menu-composer-cycle-reasoning"],
];

// The window's native menu owns the accelerators; a browser gets them here.
export function installShortcuts(): () => void {
  if (transport() === "desktop") {
    let stop: (() => void) | null = null;
    let removed = false;
    void windowShown.then(() => {
      if (!removed) stop = watchMenuAccelerators((error) => reportClientError("menu.accelerators", { message: String(error) }));
    });
    return () => {
      removed = true;
      stop?.();
    };
  }
  if (transport() !== "web") return () => {};
  const onKey = (event: KeyboardEvent) => {
    const settings = useSettings.getState().settings as Record<string, unknown> | null;
    if (!settings) return;
    for (const [key, menuEvent] of SHORTCUT_EVENTS) {
      const shortcut = settings[key];
      if (typeof shortcut === "string" && matchesShortcut(shortcut, event)) {
        event.preventDefault();
        const action = MENU_ACTIONS[menuEvent];
        // The composer listens for the menu's own event; here the page plays the menu.
        if (action) action();
        else playMenuEvent(menuEvent);
        return;
      }
    }
    if (matchesShortcut("CmdOrCtrl+,", event)) {
      event.preventDefault();
      openOverlay("settings");
    }
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
