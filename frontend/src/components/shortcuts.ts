import { acceleratorOf } from "../stores/keys";

// A key press against a shortcut as the settings write it: "CmdOrCtrl+Shift+G",
// "shift+tab" and the like.
export function matchesShortcut(shortcut: string | null | undefined, event: KeyboardEvent): boolean {
  // The key the shortcut is here ("cmd+ctrl+a" is Ctrl+Alt+A, not Ctrl+A).
  const accelerator = acceleratorOf(shortcut);
  if (!accelerator) return false;
  const parts = accelerator.split("+").map((p) => p.toLowerCase());
  const key = parts.pop();
  if (!key) return false;
  const want = { ctrl: parts.includes("cmdorctrl") || parts.includes("ctrl"), shift: parts.includes("shift"), alt: parts.includes("alt") };
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl !== want.ctrl || event.shiftKey !== want.shift || event.altKey !== want.alt) return false;
  const named = KEY_NAMES[key] ?? key;
  if (event.key.toLowerCase() === named) return true;
  // The window's webview names Shift+Tab "Unidentified" (X calls that key
  // ISO_Left_Tab); a named key's place names it still ("Tab", "ArrowUp").
  if (key.length > 1 && event.code.toLowerCase() === named) return true;
  // Alt and Shift change what a key types ("Alt+N" may type "ñ"); its place on the keyboard does not.
  return key.length === 1 && event.code.toLowerCase() === (/[0-9]/.test(key) ? `digit${key}` : `key${key}`);
}

// The settings' names of keys, as a browser's KeyboardEvent.key spells them.
const KEY_NAMES: Record<string, string> = {
  up: "arrowup",
  down: "arrowdown",
  left: "arrowleft",
  right: "arrowright",
  esc: "escape",
  space: " ",
  return: "enter",
  del: "delete",
};
