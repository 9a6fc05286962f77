import { describe, expect, it } from "vitest";
import { matchesShortcut } from "./shortcuts";

const press = (key: string, code: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean } = {}) =>
  ({ key, code, ctrlKey: !!mods.ctrl, metaKey: false, altKey: !!mods.alt, shiftKey: !!mods.shift }) as KeyboardEvent;

describe("a key press against a shortcut", () => {
  it.each([
    ["Ctrl+A does not archive", "cmd+ctrl+a", press("a", "KeyA", { ctrl: true }), false],
    ["Ctrl+Alt+A does", "cmd+ctrl+a", press("a", "KeyA", { ctrl: true, alt: true }), true],
    ["Ctrl+Shift+A cycles the access mode", "cmd+shift+a", press("A", "KeyA", { ctrl: true, shift: true }), true],
    ["the window's Shift+Tab, named by its place", "shift+tab", press("Unidentified", "Tab", { shift: true }), true],
    ["a plain Tab is not Shift+Tab", "shift+tab", press("Tab", "Tab"), false],
  ])("%s", (_name, shortcut, event, matches) => {
    expect(matchesShortcut(shortcut, event)).toBe(matches);
  });
});
