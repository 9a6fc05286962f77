// The appearance settings as the page applies them: the interface's scale,
// its font and the code's font and size, as style properties of the root
// element (every view reads them through the style sheets), the same in the
// window and in a browser.
import type { AppSettings } from "../../native/records";

export interface Appearance {
  zoom: string;
  "--font": string | null; // null: the style sheet's own
  "--mono": string | null;
  "--code-size": string;
}

// The bounds the native side keeps too; a value out of them is the default.
const SCALE = { min: 0.8, max: 2.6 };
const CODE_SIZE = { min: 6, max: 48, default: 11 };

function fontList(value: unknown): string | null {
  if (typeof value !== "string") return null;
  // A font list, not a place for other declarations.
  const text = value.replace(/[;{}<>\\]/g, "").trim();
  return text || null;
}

export function appearanceOf(settings: Partial<AppSettings> | null): Appearance {
  const record = (settings ?? {}) as Record<string, unknown>;
  const scale = typeof record.uiScale === "number" && Number.isFinite(record.uiScale) && record.uiScale >= SCALE.min && record.uiScale <= SCALE.max ? record.uiScale : 1;
  const size = typeof record.codeFontSize === "number" && record.codeFontSize >= CODE_SIZE.min && record.codeFontSize <= CODE_SIZE.max ? record.codeFontSize : CODE_SIZE.default;
  return { zoom: String(Math.round(scale * 100) / 100), "--font": fontList(record.uiFontFamily), "--mono": fontList(record.codeFontFamily), "--code-size": `${size}px` };
}

export function applyAppearance(settings: Partial<AppSettings> | null, root: HTMLElement = document.documentElement): void {
  const look = appearanceOf(settings);
  root.style.zoom = look.zoom === "1" ? "" : look.zoom;
  for (const name of ["--font", "--mono", "--code-size"] as const) {
    const value = look[name];
    if (value === null) root.style.removeProperty(name);
    else root.style.setProperty(name, value);
  }
}
