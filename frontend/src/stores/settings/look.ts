// The look the settings choose beyond the scale and fonts: the colour preset
// of the light, the dark and the custom theme, the colour of the person's own
// messages, the width of the conversation, which side the workspaces are on,
// and the compatibility mode that turns off animations and translucency.
// Applied to the root element as style properties and data attributes, which
// the style sheets read, the same in the window and in a browser.
import type { AppSettings } from "../../native/records";

export interface Palette {
  bg: string;
  surface: string;
  fg: string;
  muted: string;
  border: string;
  hover: string;
  selected: string;
  accent: string;
  accentFg: string;
}

// null: the style sheet's own colours (the default preset of each kind).
export const LIGHT_PRESETS: Record<string, Palette | null> = {
  "vscode-light-modern": null,
  "vscode-light-plus": { bg: "#f3f3f3", surface: "#ffffff", fg: "#1e1e1e", muted: "#595959", border: "#d4d4d4", hover: "#e8e8e8", selected: "#dcebfc", accent: "#005fb8", accentFg: "#ffffff" },
  "vscode-github-light": { bg: "#f6f8fa", surface: "#ffffff", fg: "#1f2328", muted: "#57606a", border: "#d1d9e0", hover: "#eef1f4", selected: "#ddf4ff", accent: "#0860ca", accentFg: "#ffffff" },
  "vscode-tokyo-day": { bg: "#e1e2e7", surface: "#eceef3", fg: "#343b58", muted: "#484e6a", border: "#c4c8da", hover: "#d6d8e1", selected: "#d0d5ea", accent: "#2a4fae", accentFg: "#ffffff" },
  "vscode-ayu-light": { bg: "#f8f9fa", surface: "#fcfcfc", fg: "#3d4248", muted: "#595e64", border: "#d8dadc", hover: "#eef0f2", selected: "#e4ecf7", accent: "#9c4c00", accentFg: "#ffffff" },
  "vscode-rose-pine-dawn": { bg: "#faf4ed", surface: "#fffaf3", fg: "#464261", muted: "#5f5b78", border: "#dfdad9", hover: "#f2e9e1", selected: "#ece3dd", accent: "#286983", accentFg: "#ffffff" },
  "vscode-solarized-light": { bg: "#fdf6e3", surface: "#fffbef", fg: "#073642", muted: "#4d5c60", border: "#e0d8c0", hover: "#eee8d5", selected: "#e8e1c8", accent: "#19649a", accentFg: "#ffffff" },
  "vscode-catppuccin-latte": { bg: "#eff1f5", surface: "#f8f9fb", fg: "#4c4f69", muted: "#55586f", border: "#ccd0da", hover: "#e6e9ef", selected: "#dde1ea", accent: "#1a53c9", accentFg: "#ffffff" },
  "vscode-everforest-light": { bg: "#fdf6e3", surface: "#fffbef", fg: "#3f4a50", muted: "#56636a", border: "#e0dcc7", hover: "#f4f0d9", selected: "#e9e5cf", accent: "#2c6777", accentFg: "#ffffff" },
};

export const DARK_PRESETS: Record<string, Palette | null> = {
  "vscode-dark-modern": null,
  "vscode-dark-plus": { bg: "#1e1e1e", surface: "#252526", fg: "#d4d4d4", muted: "#a6a6a6", border: "#3c3c3c", hover: "#2a2d2e", selected: "#0b3a5c", accent: "#4fa3f7", accentFg: "#0d1018" },
  "vscode-github-dark": { bg: "#0d1117", surface: "#151b23", fg: "#e6edf3", muted: "#9aa2ab", border: "#30363d", hover: "#1f2630", selected: "#1f3354", accent: "#58a6ff", accentFg: "#0d1117" },
  "vscode-github-dark-dimmed": { bg: "#22272e", surface: "#2d333b", fg: "#cdd9e5", muted: "#b0bac5", border: "#444c56", hover: "#353c46", selected: "#2e4566", accent: "#6cb6ff", accentFg: "#0d1117" },
  "vscode-tokyo-night": { bg: "#1a1b26", surface: "#1f2335", fg: "#c0caf5", muted: "#a1abd3", border: "#2f3549", hover: "#292e42", selected: "#2e3c64", accent: "#7aa2f7", accentFg: "#0d1018" },
  "vscode-nord": { bg: "#2e3440", surface: "#3b4252", fg: "#eceff4", muted: "#c9d0dc", border: "#4c566a", hover: "#434c5e", selected: "#45577a", accent: "#88c0d0", accentFg: "#1b1f27" },
  "vscode-monokai": { bg: "#272822", surface: "#2f302a", fg: "#f8f8f2", muted: "#bdbcb0", border: "#49483e", hover: "#3a3a31", selected: "#474638", accent: "#66d9ef", accentFg: "#1b1c17" },
  "vscode-dracula": { bg: "#282a36", surface: "#2f3241", fg: "#f8f8f2", muted: "#bcc2dd", border: "#44475a", hover: "#383a4a", selected: "#44475a", accent: "#bd93f9", accentFg: "#1b1c24" },
  "vscode-one-dark-pro": { bg: "#282c34", surface: "#21252b", fg: "#d7dae0", muted: "#a5adbb", border: "#3e4451", hover: "#2c313a", selected: "#2f3a52", accent: "#61afef", accentFg: "#14171c" },
  "vscode-rose-pine": { bg: "#191724", surface: "#1f1d2e", fg: "#e0def4", muted: "#aaa6c3", border: "#403d52", hover: "#26233a", selected: "#2f2c45", accent: "#c4a7e7", accentFg: "#191724" },
  "vscode-solarized-dark": { bg: "#002b36", surface: "#073642", fg: "#e4e4da", muted: "#b8c3c3", border: "#1d4a55", hover: "#0b3d4a", selected: "#124e5c", accent: "#62b6ea", accentFg: "#002b36" },
  "vscode-catppuccin-mocha": { bg: "#1e1e2e", surface: "#181825", fg: "#cdd6f4", muted: "#a6adc8", border: "#313244", hover: "#2a2b3c", selected: "#36384f", accent: "#89b4fa", accentFg: "#11111b" },
};

export const DEFAULT_LIGHT_PRESET = "vscode-light-modern";
export const DEFAULT_DARK_PRESET = "vscode-dark-modern";

export function isLightPreset(id: unknown): boolean {
  return typeof id === "string" && id in LIGHT_PRESETS;
}

// The preset a theme of that brightness shows, as the native side keeps it:
// an unknown id is the default of its kind.
export function presetFor(settings: Partial<AppSettings> | null, theme: "light" | "dark"): string {
  const s = (settings ?? {}) as Record<string, unknown>;
  if (s.theme === "custom") {
    const id = s.customThemePresetId;
    return typeof id === "string" && (id in LIGHT_PRESETS || id in DARK_PRESETS) ? id : DEFAULT_DARK_PRESET;
  }
  const id = theme === "light" ? s.lightThemePresetId : s.darkThemePresetId;
  const presets = theme === "light" ? LIGHT_PRESETS : DARK_PRESETS;
  return typeof id === "string" && id in presets ? id : theme === "light" ? DEFAULT_LIGHT_PRESET : DEFAULT_DARK_PRESET;
}

// "#rgb" or "#rrggbb", else null (a colour typed by hand is only ever a colour).
export function hexColour(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(text)) return text;
  if (/^#[0-9a-f]{3}$/.test(text)) return `#${[...text.slice(1)].map((c) => c + c).join("")}`;
  return null;
}

export function luminance(hex: string): number {
  const channel = (at: number) => {
    const v = parseInt(hex.slice(at, at + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export function contrast(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p) as [number, number];
  return (x + 0.05) / (y + 0.05);
}

// The text on a message of the person's colour: black or white, whichever reads better.
export function textOn(background: string): string {
  return contrast(background, "#000000") >= contrast(background, "#ffffff") ? "#000000" : "#ffffff";
}

const PALETTE_VARS: [keyof Palette, string][] = [
  ["bg", "--bg"],
  ["surface", "--surface"],
  ["fg", "--fg"],
  ["muted", "--muted"],
  ["border", "--border"],
  ["hover", "--hover"],
  ["selected", "--selected"],
  ["accent", "--accent"],
  ["accentFg", "--accent-fg"],
];

export function applyLook(settings: Partial<AppSettings> | null, theme: "light" | "dark", root: HTMLElement = document.documentElement): void {
  const s = (settings ?? {}) as Record<string, unknown>;
  const preset = presetFor(settings, theme);
  const palette = LIGHT_PRESETS[preset] ?? DARK_PRESETS[preset] ?? null;
  root.dataset.themePreset = preset;
  for (const [key, name] of PALETTE_VARS) {
    if (palette) root.style.setProperty(name, palette[key]);
    else root.style.removeProperty(name);
  }
  if (palette) root.style.setProperty("--chip", palette.hover);
  else root.style.removeProperty("--chip");
  const own = hexColour(s.userMsgColor);
  if (own) {
    root.style.setProperty("--user-msg", own);
    root.style.setProperty("--user-msg-fg", textOn(own));
  } else {
    root.style.removeProperty("--user-msg");
    root.style.removeProperty("--user-msg-fg");
  }
  root.dataset.canvasWidth = s.canvasWidthMode === "wide" ? "wide" : "narrow";
  root.dataset.layout = s.layoutMode === "swapped" ? "swapped" : "default";
  if (s.performanceCompatibilityModeEnabled === true) root.dataset.compat = "on";
  else delete root.dataset.compat;
}

// A rate limit's share as the settings ask it shown: what is used, or what is left.
export function limitShown(usedPercent: number, showRemaining: boolean): number {
  const used = Math.min(100, Math.max(0, usedPercent));
  return Math.round(showRemaining ? 100 - used : used);
}

// The rate limits' text ("35% · 12%" used) with each share as the settings say.
export function shownLimits(text: string, showRemaining: boolean): string {
  return showRemaining ? text.replace(/(\d+(?:\.\d+)?)%/g, (_, n: string) => `${limitShown(Number(n), true)}%`) : text;
}
