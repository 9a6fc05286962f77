import { describe, expect, it } from "vitest";
import { acceleratorOf, isReservedKey } from "./keys";
import { DEFAULT_MENU_SHORTCUTS } from "./settings";

describe("shortcuts as keys here", () => {
  it.each([
    ["cmd+shift+t", "CmdOrCtrl+Shift+T"],
    ["cmd+alt+n", "CmdOrCtrl+Alt+N"],
    // Cmd and Ctrl stay two keys: never Ctrl+A, which selects all.
    ["cmd+ctrl+a", "Ctrl+Alt+A"],
    // Ctrl+Alt+arrows switch the desktop's workspaces, Alt+Shift+Up and
    // Down are the window manager's too: Alt with the page keys instead.
    ["cmd+ctrl+down", "Alt+PageDown"],
    ["cmd+ctrl+up", "Alt+PageUp"],
    ["cmd+ctrl+left", "Alt+Shift+Left"],
    ["shift+tab", "Shift+Tab"],
    ["ctrl+c", "Ctrl+C"],
    ["", null],
    ["hyper+x", undefined],
  ])("%s is %s", (shortcut, accelerator) => {
    expect(acceleratorOf(shortcut)).toBe(accelerator);
  });

  it("no default shortcut lands on a key the system or a text field uses", () => {
    const defaults = { ...DEFAULT_MENU_SHORTCUTS, archiveThreadShortcut: "cmd+ctrl+a", closeCurrentSessionShortcut: "cmd+w" };
    const landed = Object.entries(defaults).flatMap(([name, shortcut]) => {
      const accelerator = acceleratorOf(shortcut);
      return accelerator && isReservedKey(accelerator) ? [`${name}: ${accelerator}`] : [];
    });
    expect(landed).toEqual([]);
  });
});
