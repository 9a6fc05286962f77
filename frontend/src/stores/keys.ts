// Shortcuts as the settings write them ("cmd+shift+t", "cmd+ctrl+a") and the
// keys they are here. Cmd is Ctrl on this system, so a chord of both would
// collapse into the one Ctrl key ("cmd+ctrl+a" into Ctrl+A, which selects
// all): Cmd and Ctrl together are Ctrl+Alt instead, or Alt+Shift where the
// desktop keeps that Ctrl+Alt key for itself. With the Up and Down arrows
// both are the desktop's (workspaces; Alt+Shift switches the keyboard's
// layout on many desktops, and their window managers move windows with
// Alt+Shift+arrows): those chords are Alt+PageUp and Alt+PageDown, which the
// common desktops and browsers leave to the program. No shortcut ever lands
// on a key the system or a text field already uses (RESERVED).

const MODIFIERS: Record<string, "CmdOrCtrl" | "Ctrl" | "Shift" | "Alt"> = {
  cmd: "CmdOrCtrl",
  command: "CmdOrCtrl",
  cmdorctrl: "CmdOrCtrl",
  commandorcontrol: "CmdOrCtrl",
  meta: "CmdOrCtrl",
  ctrl: "Ctrl",
  control: "Ctrl",
  shift: "Shift",
  alt: "Alt",
  option: "Alt",
};

// Keys the desktop or every text field takes: editing, the window manager's
// workspace switching, lock, terminal and virtual consoles.
export const RESERVED_KEYS: readonly string[] = [
  ...["A", "C", "V", "X", "Z", "Y"].map((k) => `Ctrl+${k}`),
  ...["Up", "Down", "Left", "Right", "T", "L", "D", "Delete", "Backspace"].map((k) => `Ctrl+Alt+${k}`),
  ...Array.from({ length: 12 }, (_, n) => `Ctrl+Alt+F${n + 1}`),
  ...["Up", "Down"].map((k) => `Alt+Shift+${k}`),
  "Alt+Tab",
  "Alt+F4",
];
const reserved = new Set(RESERVED_KEYS.map((k) => k.toLowerCase()));

export function isReservedKey(accelerator: string): boolean {
  return reserved.has(accelerator.replace(/^CmdOrCtrl\+/, "Ctrl+").toLowerCase());
}

function keyName(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1).toLowerCase();
}

// "cmd+shift+t" → "CmdOrCtrl+Shift+T"; "cmd+ctrl+a" → "Ctrl+Alt+A"; null for
// an empty shortcut, undefined for one that names no key.
export function acceleratorOf(shortcut: string | null | undefined): string | null | undefined {
  const text = (shortcut ?? "").trim();
  if (!text) return null;
  const parts = text.split("+").map((p) => p.trim());
  const key = parts.pop();
  if (!key) return undefined;
  const mods = new Set<string>();
  for (const part of parts) {
    const mod = MODIFIERS[part.toLowerCase()];
    if (!mod) return undefined;
    mods.add(mod);
  }
  const named = keyName(key);
  const ordered = (set: Set<string>) => ["CmdOrCtrl", "Ctrl", "Alt", "Shift"].filter((m) => set.has(m));
  if (mods.has("CmdOrCtrl") && mods.has("Ctrl")) {
    const rest = [...mods].filter((m) => m !== "CmdOrCtrl" && m !== "Ctrl" && m !== "Alt");
    const candidates = [new Set(["Ctrl", "Alt", ...rest]), new Set(["Alt", "Shift", ...rest])];
    const free = candidates.map((c) => [...ordered(c), named].join("+")).find((a) => !isReservedKey(a));
    if (free) return free;
    if (named === "Up" || named === "Down") return [...ordered(new Set(["Alt", ...rest])), `Page${named}`].join("+");
    return [...ordered(candidates[0]!), named].join("+");
  }
  return [...ordered(mods), named].join("+");
}
