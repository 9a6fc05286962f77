import { describe, expect, it } from "vitest";
import { blobTypeOf, drawnSize, isSvgDataUrl, isSvgPath, svgDataUrl } from "./images";

describe("blobs of a file's bytes", () => {
  it("carry a raster image's type, and never one a browser renders as a document", () => {
    const cases: [string, string][] = [
      ["shot.png", "image/png"],
      ["PHOTO.JPG", "image/jpeg"],
      ["a/b.webp", "image/webp"],
      ["icon.ico", "image/x-icon"],
      // An SVG is drawn to a PNG, never put in a blob as itself.
      ["evil.svg", "application/octet-stream"],
      ["EVIL.SVG", "application/octet-stream"],
      ["evil.html", "application/octet-stream"],
      ["page.xhtml", "application/octet-stream"],
      ["evil.svg.txt", "application/octet-stream"],
      ["Makefile", "application/octet-stream"],
      // A folder's dot is not the file's extension.
      ["dir.png/readme", "application/octet-stream"],
      [".png", "application/octet-stream"],
    ];
    for (const [path, type] of cases) expect([path, blobTypeOf(path)]).toEqual([path, type]);
  });

  it("tell an SVG by its name or its data URL's type", () => {
    expect(["evil.svg", "x/EVIL.Svg", "a.svg.png", "svg"].map(isSvgPath)).toEqual([true, true, false, false]);
    expect(["data:image/svg+xml;base64,AA", "DATA:IMAGE/SVG+XML,<svg/>", "data:image/png;base64,AA", "blob:http://x/svg"].map(isSvgDataUrl)).toEqual([true, true, false, false]);
  });

  it("put an SVG's bytes into a data URL whole, bytes past one chunk included", () => {
    const bytes = new Uint8Array(0x8000 * 2 + 3).map((_, i) => i % 251);
    const url = svgDataUrl(bytes);
    expect(url.startsWith("data:image/svg+xml;base64,")).toBe(true);
    expect(Buffer.from(url.slice(url.indexOf(",") + 1), "base64").equals(Buffer.from(bytes))).toBe(true);
  });

  it("draw an SVG at its own size, sharp, and never larger than a bound", () => {
    const cases: [number, number, number, { width: number; height: number }][] = [
      [64, 64, 2, { width: 128, height: 128 }],
      [64, 32, 1, { width: 64, height: 32 }],
      // No size of its own: a replaced element's default.
      [0, 0, 1, { width: 300, height: 150 }],
      // A declared size of a million pixels is drawn within the bound.
      [1_000_000, 500_000, 2, { width: 4096, height: 2048 }],
      [1, 100_000, 2, { width: 1, height: 4096 }],
    ];
    for (const [w, h, density, size] of cases) expect(drawnSize(w, h, density)).toEqual(size);
  });
});
