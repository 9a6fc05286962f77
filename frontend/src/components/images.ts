// Images shown from a file's bytes. An SVG is a document that may carry
// script, and a blob: URL made from it opens (in a tab of its own, by a drag)
// as a document of the page's own origin, token and all. So an SVG is only
// ever loaded as an image, where script never runs, from a data: URL (an
// opaque origin wherever it is opened), and drawn to a PNG; every other blob
// carries a raster image type or none a browser would render as a document.

import { i18n } from "../i18n";

const RASTER_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  ico: "image/x-icon",
  avif: "image/avif",
};

const SVG_TYPE = "image/svg+xml";
// The drawn PNG's longest side at most: a huge declared size would cost the
// page a canvas of gigabytes.
const MAX_SIDE = 4096;
// What an SVG without a size of its own is drawn at (a replaced element's default).
const DEFAULT_SIZE = { width: 300, height: 150 };

function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function isSvgPath(path: string): boolean {
  return extensionOf(path) === "svg";
}

// The type a blob of this file's bytes is made with: a raster image's own,
// else bytes to download (an SVG is never put in a blob as itself).
export function blobTypeOf(path: string): string {
  return RASTER_TYPES[extensionOf(path)] ?? "application/octet-stream";
}

export function isSvgDataUrl(url: string): boolean {
  return /^data:image\/svg\+xml[;,]/i.test(url);
}

function base64Of(bytes: Uint8Array): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

export function svgDataUrl(bytes: ArrayBuffer | Uint8Array): string {
  return `data:${SVG_TYPE};base64,${base64Of(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes))}`;
}

// The size an SVG of this natural size is drawn at: its own (twice over for
// a sharp picture on a dense screen), within MAX_SIDE.
export function drawnSize(width: number, height: number, density = 2): { width: number; height: number } {
  const w = width > 0 ? width : DEFAULT_SIZE.width;
  const h = height > 0 ? height : DEFAULT_SIZE.height;
  const scale = Math.min(density, MAX_SIDE / Math.max(w, h));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

// An SVG (as a data: URL) drawn to a PNG blob.
export async function rasteriseSvg(dataUrl: string): Promise<Blob> {
  const image = new Image();
  image.decoding = "async";
  image.src = dataUrl;
  // A broken SVG fails with the browser's own (English) words.
  await image.decode().catch(() => {
    throw new Error(i18n.t("errors.imageNotDrawn"));
  });
  const size = drawnSize(image.naturalWidth, image.naturalHeight, Math.max(1, Math.min(2, window.devicePixelRatio || 1)));
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(i18n.t("errors.imageNotDrawn"));
  context.drawImage(image, 0, 0, size.width, size.height);
  image.src = "";
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(i18n.t("errors.imageNotDrawn")))), "image/png"));
}

// The URL an <img> shows a file's image with: from its bytes (a browser) or
// a data: URL the native side made (the window). A blob: URL answered is the
// caller's to revoke.
export async function imageUrlOf(path: string, source: { bytes: ArrayBuffer } | { dataUrl: string }): Promise<string> {
  if ("dataUrl" in source) {
    if (!isSvgDataUrl(source.dataUrl) && !isSvgPath(path)) return source.dataUrl;
    return URL.createObjectURL(await rasteriseSvg(source.dataUrl));
  }
  if (isSvgPath(path)) return URL.createObjectURL(await rasteriseSvg(svgDataUrl(source.bytes)));
  return URL.createObjectURL(new Blob([source.bytes], { type: blobTypeOf(path) }));
}
