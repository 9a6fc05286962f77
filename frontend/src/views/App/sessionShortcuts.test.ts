import { describe, expect, it } from "vitest";
import { fieldKeepsKey } from "./sessionShortcuts";

const key = (k: string, { ctrl = true, alt = true, altGraph = false } = {}) => ({ key: k, ctrlKey: ctrl, altKey: alt, getModifierState: (m: string) => m === "AltGraph" && altGraph });

// The archive key in the message box: Ctrl+Alt and a plain letter types and
// edits nothing there, so it archives; what edits or types stays the field's.
describe("fieldKeepsKey", () => {
  it.each([
    ["Ctrl+Alt+A", key("a"), false],
    ["Ctrl+Alt+Shift+A", key("A"), false],
    ["Ctrl+Alt+7", key("7"), false],
    ["Ctrl+A (select all)", key("a", { alt: false }), true],
    ["Alt+A", key("a", { ctrl: false }), true],
    ["AltGr+A typing ą", key("ą", { altGraph: true }), true],
    ["AltGr reported as Ctrl+Alt, a letter of its own", key("ą"), true],
    ["Ctrl+Alt+Backspace", key("Backspace"), true],
  ])("%s", (_name, event, kept) => expect(fieldKeepsKey(event)).toBe(kept));
});
