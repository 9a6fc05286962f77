// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DARK_PRESETS, LIGHT_PRESETS, applyLook, contrast, hexColour, presetFor, textOn } from "./look";

describe("theme presets", () => {
  // Every preset keeps the page readable: text, quiet text and links on each
  // background a view draws them on, and a primary button's label.
  it.each([...Object.entries(LIGHT_PRESETS), ...Object.entries(DARK_PRESETS)].filter(([, p]) => p !== null))("%s meets contrast", (_, p) => {
    const palette = p!;
    for (const back of [palette.bg, palette.surface, palette.hover, palette.selected]) {
      expect(contrast(palette.fg, back)).toBeGreaterThanOrEqual(4.5);
      expect(contrast(palette.muted, back)).toBeGreaterThanOrEqual(4.5);
    }
    for (const back of [palette.bg, palette.surface]) expect(contrast(palette.accent, back)).toBeGreaterThanOrEqual(4.5);
    expect(contrast(palette.accentFg, palette.accent)).toBeGreaterThanOrEqual(4.5);
  });

  it("chooses by theme, custom by its own preset, unknown ids as the default", () => {
    expect(presetFor({ theme: "light", lightThemePresetId: "vscode-nord" }, "light")).toBe("vscode-light-modern");
    expect(presetFor({ theme: "dark", darkThemePresetId: "vscode-nord", lightThemePresetId: "vscode-ayu-light" }, "dark")).toBe("vscode-nord");
    expect(presetFor({ theme: "custom", customThemePresetId: "vscode-ayu-light", darkThemePresetId: "vscode-nord" }, "light")).toBe("vscode-ayu-light");
    expect(presetFor({ theme: "custom", customThemePresetId: "nope" }, "dark")).toBe("vscode-dark-modern");
  });
});

describe("applyLook", () => {
  it("sets and clears what the settings say on the root", () => {
    const root = document.createElement("div");
    applyLook({ theme: "dark", darkThemePresetId: "vscode-dracula", userMsgColor: "#FC0", canvasWidthMode: "wide", layoutMode: "swapped", performanceCompatibilityModeEnabled: true }, "dark", root);
    expect(root.style.getPropertyValue("--bg")).toBe("#282a36");
    expect(root.style.getPropertyValue("--user-msg")).toBe("#ffcc00");
    expect(root.style.getPropertyValue("--user-msg-fg")).toBe("#000000");
    expect(root.dataset).toMatchObject({ canvasWidth: "wide", layout: "swapped", compat: "on", themePreset: "vscode-dracula" });
    applyLook({ theme: "dark", userMsgColor: "red; background: url(x)", layoutMode: "sideways" }, "dark", root);
    expect(root.style.getPropertyValue("--bg")).toBe("");
    expect(root.style.getPropertyValue("--user-msg")).toBe("");
    expect(root.dataset).toMatchObject({ canvasWidth: "narrow", layout: "default" });
    expect(root.dataset.compat).toBeUndefined();
  });

  it("reads colours as colours only", () => {
    expect(hexColour(" #1A2b3C ")).toBe("#1a2b3c");
    expect(hexColour("blue")).toBeNull();
    expect(textOn("#1a2b3c")).toBe("#ffffff");
  });
});
