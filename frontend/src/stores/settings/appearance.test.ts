import { describe, expect, it } from "vitest";
import { appearanceOf } from "./appearance";

describe("appearance settings", () => {
  it("scale the interface and set the fonts", () => {
    expect(appearanceOf({ uiScale: 1.5, uiFontFamily: '"Noto Sans", sans-serif', codeFontFamily: "DejaVu Sans Mono, monospace", codeFontSize: 16 })).toEqual({
      zoom: "1.5",
      "--font": '"Noto Sans", sans-serif',
      "--mono": "DejaVu Sans Mono, monospace",
      "--code-size": "16px",
    });
  });

  it("fall back to the defaults for what is missing or out of range", () => {
    expect(appearanceOf(null)).toEqual({ zoom: "1", "--font": null, "--mono": null, "--code-size": "11px" });
    expect(appearanceOf({ uiScale: 9, codeFontSize: 0, uiFontFamily: "  " })).toMatchObject({ zoom: "1", "--font": null, "--code-size": "11px" });
  });

  it("keep a font list to a font list", () => {
    expect(appearanceOf({ uiFontFamily: "serif; background: url(x) } body { color: red" })["--font"]).toBe("serif background: url(x)  body  color: red");
  });
});
