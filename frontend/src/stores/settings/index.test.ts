import { describe, expect, it } from "vitest";
import { acceleratorUpdates, browserKeeps, toAccelerator } from "./index";
import type { AppSettings } from "../../native/records";

describe("shortcuts to menu accelerators", () => {
  it.each([
    ["cmd+shift+t", "CmdOrCtrl+Shift+T"],
    ["ctrl+c", "Ctrl+C"],
    // Cmd is Ctrl here: the two are one key.
    ["cmd+ctrl+down", "Alt+PageDown"],
    ["cmd+alt+n", "CmdOrCtrl+Alt+N"],
    ["Option+Shift+pageup", "Alt+Shift+Pageup"],
    [" cmd + , ", "CmdOrCtrl+,"],
    ["", null],
    [null, null],
    ["hyper+x", undefined],
    ["cmd+", undefined],
  ])("%j → %j", (shortcut, accelerator) => {
    expect(toAccelerator(shortcut)).toBe(accelerator);
  });

  it("an emptied shortcut clears its menu item; one the menu cannot take is left out", () => {
    const settings = { newAgentShortcut: "", toggleTerminalShortcut: "cmd+shift+t", toggleGitSidebarShortcut: "hyper+g" } as unknown as AppSettings;
    const updates = acceleratorUpdates(settings);
    expect(updates).toContainEqual({ id: "file_new_agent", accelerator: null });
    expect(updates).toContainEqual({ id: "view_toggle_terminal", accelerator: "CmdOrCtrl+Shift+T" });
    expect(updates.find((u) => u.id === "view_toggle_git_sidebar")).toBeUndefined();
  });

  it("keeps Tab for the focus, the menu's own accelerators, and one item per accelerator", () => {
    const settings = {
      composerCollaborationShortcut: "shift+tab",
      newWorktreeAgentShortcut: "cmd+shift+n",
      toggleTerminalShortcut: "cmd+shift+t",
      toggleGitSidebarShortcut: "CMD+SHIFT+T",
      cycleAgentNextShortcut: "cmd+ctrl+down",
      newCloneAgentShortcut: "cmd+r",
    } as unknown as AppSettings;
    // A listed shortcut takes New Window's key from it; Reload keeps its own.
    expect(acceleratorUpdates(settings)).toEqual([
      { id: "file_new_window", accelerator: null },
      { id: "file_new_worktree_agent", accelerator: "CmdOrCtrl+Shift+N" },
      { id: "file_new_clone_agent", accelerator: null },
      { id: "view_toggle_git_sidebar", accelerator: "CmdOrCtrl+Shift+T" },
      { id: "view_toggle_terminal", accelerator: null },
      { id: "view_next_agent", accelerator: "Alt+PageDown" },
      { id: "composer_cycle_collaboration", accelerator: null },
    ]);
    expect(acceleratorUpdates({ newWorktreeAgentShortcut: "cmd+alt+w" } as unknown as AppSettings)).toContainEqual({
      id: "file_new_window",
      accelerator: "CmdOrCtrl+Shift+N",
    });
  });
});

describe("keys a browser keeps for itself", () => {
  // The defaults as the settings write them: which a page in a tab never gets.
  it.each([
    ["cmd+n", true],
    ["cmd+shift+n", true],
    ["cmd+shift+t", true],
    ["cmd+w", true],
    ["ctrl+w", true],
    ["cmd+alt+n", false],
    ["cmd+shift+p", false],
    ["cmd+ctrl+a", false],
    ["shift+tab", false],
    ["", false],
  ])("%j: %s", (shortcut, kept) => {
    expect(browserKeeps(toAccelerator(shortcut))).toBe(kept);
  });
});
