// The JavaScript a window's first paint loads, as the asset table stores it
// (brotli at its highest quality, as tools/embed_assets.cpp compresses):
// the entry chunk, React's chunk (src/mount.tsx, which the entry asks for
// beside the view), the main window's App view and the Home tab it shows
// first, with every chunk they import statically. Goal: at most 300 KB.
//
//   node bench/frontend_first_paint.mjs build-release/frontend-dist
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "frontend/dist";
const manifest = JSON.parse(readFileSync(join(dist, "build-manifest.json"), "utf8"));
const byFile = new Map(Object.entries(manifest));
const roots = ["index.html", "src/mount.tsx", "src/views/App/index.tsx", "src/views/WorkspaceHome/index.tsx"];
const seen = new Set();
const visit = (key) => {
  if (seen.has(key)) return;
  const entry = byFile.get(key);
  if (!entry) throw new Error(`no chunk for ${key}`);
  seen.add(key);
  for (const next of entry.imports ?? []) visit(next);
};
roots.forEach(visit);
let raw = 0;
let stored = 0;
const rows = [];
for (const key of seen) {
  const file = byFile.get(key).file;
  const bytes = readFileSync(join(dist, file));
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  stored += packed;
  rows.push([file, bytes.length, packed]);
}
rows.sort((a, b) => b[2] - a[2]);
for (const [file, size, packed] of rows) console.log(`${String(packed).padStart(8)} B stored  ${String(size).padStart(8)} B  ${file}`);
console.log(`first paint: ${rows.length} scripts, ${(raw / 1024).toFixed(1)} KB, ${(stored / 1024).toFixed(1)} KB stored (goal 300 KB)`);
