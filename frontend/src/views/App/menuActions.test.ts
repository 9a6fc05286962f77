import { describe, expect, it } from "vitest";
import { matchesShortcut } from "./menuActions";

// The members the match reads, as a browser fills them.
function key(init: { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean }): KeyboardEvent {
  return { ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...init } as KeyboardEvent;
}

describe("a shortcut as the settings write it, against a browser's key", () => {
  it.each([
    // Cmd and Ctrl together are not the one Ctrl key (Ctrl+Alt+arrows and
    // Alt+Shift+Up and Down are the desktop's): Alt+PageDown.
    ["cmd+ctrl+down", key({ key: "PageDown", code: "PageDown", altKey: true }), true],
    ["cmd+ctrl+down", key({ key: "ArrowDown", code: "ArrowDown", altKey: true, shiftKey: true }), false],
    ["cmd+ctrl+down", key({ key: "ArrowDown", code: "ArrowDown", ctrlKey: true }), false],
    ["cmd+shift+up", key({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true, shiftKey: true }), true],
    ["cmd+shift+p", key({ key: "P", code: "KeyP", ctrlKey: true, shiftKey: true }), true],
    ["cmd+alt+n", key({ key: "ñ", code: "KeyN", ctrlKey: true, altKey: true }), true],
    ["cmd+,", key({ key: ",", code: "Comma", ctrlKey: true }), true],
    ["cmd+shift+p", key({ key: "P", code: "KeyP", shiftKey: true }), false],
    ["cmd+shift+p", key({ key: "p", code: "KeyP", ctrlKey: true }), false],
    ["cmd+ctrl+down", key({ key: "PageUp", code: "PageUp", altKey: true }), false],
    ["cmd+n", key({ key: "m", code: "KeyM", ctrlKey: true }), false],
    ["", key({ key: "n", code: "KeyN", ctrlKey: true }), false],
    // The composer's mode key: Shift+Tab, not Tab alone.
    ["shift+tab", key({ key: "Tab", code: "Tab", shiftKey: true }), true],
    ["shift+tab", key({ key: "Tab", code: "Tab" }), false],
    // Shift+Tab typed on the window: its webview names the key "Unidentified".
    ["shift+tab", key({ key: "Unidentified", code: "Tab", shiftKey: true }), true],
    ["shift+tab", key({ key: "Unidentified", code: "KeyQ", shiftKey: true }), false],
  ])("%s against %j: %s", (shortcut, event, expected) => {
    expect(matchesShortcut(shortcut, event)).toBe(expected);
  });
});
