// The Files tab's page work, in Chromium against the real daemon (Release
// build recommended): a tree of 50,000 files in 2,000 folders (the first
// listing stops at its limit, so the folders are opened one by one with the
// tree's keys until every file is a row), its first listing from the click to
// the answer, the page's merge of it and the frame that shows it, every
// folder opened, the whole tree scrolled, and Refresh with every folder open
// to the frame that shows all rows again; then the largest file the editor
// takes whole opened to first paint and typed into. The tree's figures come
// from bench/files_page_measure.js, which bench/page_window.cpp runs in
// the window's WebKitGTK. Each round is a daemon and a browser of its own.
//
//   TOLVEX_PEERS_DIR=$PWD/.peers TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon \
//     node bench/files_page_bench.mjs [ROUNDS]
// FILES_BENCH_PHASES=open,expand,refresh runs only those phases (in order);
// FILES_BENCH_EDITOR=0 leaves the editor out; FILES_BENCH_PROFILE=refresh
// (or open, expand, scroll) prints the page's CPU profile of that phase.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startProfile } from "./page_profile.mjs";
import { startWorkbench } from "../tests/frontend/support.mjs";

const ROUNDS = Number(process.argv[2] ?? 1);
const measure = readFileSync(join(import.meta.dirname, "files_page_measure.js"), "utf8");

// The tree every round reads: 2,000 folders of 25 files, a 390 KB source file
// at the root, and the same source and a 390 KB markdown file in the spec folder.
function makeTree(root) {
  for (let d = 0; d < 2000; d++) {
    const dir = join(root, `dir${String(d).padStart(4, "0")}`);
    mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 25; f++) writeFileSync(join(dir, `file${f}.ts`), "");
  }
  // The read limit of the editor is 400,000 bytes; past it a file opens as a preview.
  const line = "export const value = compute(alpha, beta, gamma); // a typical line of source\n";
  writeFileSync(join(root, "big.ts"), line.repeat(Math.floor(390000 / line.length)));
  // The same source in the spec folder: the spec hub's editor takes typing in a
  // browser (the daemon saves spec files, not workspace files).
  mkdirSync(join(root, "openspec/specs/big"), { recursive: true });
  writeFileSync(join(root, "openspec/specs/big/source.ts"), line.repeat(Math.floor(390000 / line.length)));
  // Markdown with no blank line: one paragraph of 390 KB, the worst case for
  // a parser that finishes a paragraph before colouring it.
  const prose = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a line of prose.\n";
  writeFileSync(join(root, "openspec/specs/big/notes.md"), prose.repeat(Math.floor(390000 / prose.length)));
}

const f1 = (v) => (v === null || v === undefined ? "n/a" : v.toFixed(1));
function treeLines(tag, r) {
  const frames = (p) => `longest frame ${f1(p.longestFrame)} ms, ${p.framesOver50} frames over 50 ms, longest task ${p.longestTask === null ? "n/a" : p.longestTask ? f1(p.longestTask) + " ms" : "none over 50 ms"}`;
  return [
    `${tag} open: click -> listing answered ${f1(r.open.answer)} ms, answer -> tree rendered (the page's merge) ${f1(r.open.parse)} ms, -> painted ${f1(r.open.paint)} ms, shown at ${f1(r.open.shown)} ms; ${r.open.rows} rows, the listing ${r.open.entries} entries${r.open.limitHit ? " (at its limit)" : ""}; ${frames(r.open)}`,
    `${tag} expand: ${r.expand.opened} folders opened by key in ${f1(r.expand.keyed)} ms, all listed and shown at ${f1(r.expand.settled)} ms (${r.expand.rows} rows); slowest key ${f1(r.expand.slowestKey)} ms; ${frames(r.expand)}`,
    `${tag} scroll: ${r.scroll.rows} rows in ${r.scroll.steps} steps of 480 px, ${f1(r.scroll.ms)} ms, last row ${r.scroll.lastRow}; ${frames(r.scroll)}`,
    `${tag} refresh: listing answered ${f1(r.refresh.answer)} ms, all ${r.refresh.rows} rows shown at ${f1(r.refresh.shown)} ms; ${frames(r.refresh)}`,
  ];
}

const shared = mkdtempSync(join(tmpdir(), "files-bench-tree-"));
const root = join(shared, "big");
makeTree(root);

async function round(i, last) {
  const bench = await startWorkbench({ name: "files-bench" });
  const { page } = bench;
  try {
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const dialog = page.getByRole("dialog", { name: "Add workspace" });
    await dialog.getByRole("textbox", { name: "Folder path" }).fill(root);
    await dialog.getByRole("button", { name: "Add" }).click();
    await dialog.waitFor({ state: "detached" });
    await nav.getByRole("button", { name: "big", exact: true }).waitFor();
    await page.getByRole("tab", { name: "Files" }).waitFor();
    const run = (phase) => page.evaluate(`(${measure})(${JSON.stringify({ phase })})`);
    const r = {};
    for (const phase of (process.env.FILES_BENCH_PHASES ?? "open,expand,scroll,refresh").split(",")) {
      // FILES_BENCH_PROFILE=<phase>: the page's CPU profile of that phase.
      const profile = process.env.FILES_BENCH_PROFILE === phase ? await startProfile(page) : null;
      r[phase] = await run(phase);
      await profile?.stop(`${phase}`, 20);
      console.log(`chromium files ${phase}: ${JSON.stringify({ round: i, load: loadavg()[0], figures: r[phase] })}`);
    }
    const load = loadavg()[0].toFixed(1);
    if (r.open && r.expand && r.scroll && r.refresh) for (const line of treeLines(`round ${i} chromium (load ${load})`, r)) console.log(line);
    if (last && process.env.FILES_BENCH_EDITOR !== "0") await editor(page);
  } finally {
    await bench.close();
  }
}

async function editor(page) {
  // Every frame's length and the longest task from now until stopFrames().
  const startFrames = () =>
    page.evaluate(() => {
      window.__longest = 0;
      window.__frames = { last: performance.now(), longest: 0, over: 0, on: true };
      const tick = (now) => {
        const f = window.__frames;
        f.longest = Math.max(f.longest, now - f.last);
        if (now - f.last > 50) f.over += 1;
        f.last = now;
        if (f.on) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  const stopFrames = () =>
    page.evaluate(() => {
      window.__frames.on = false;
      return { frame: window.__frames.longest, over: window.__frames.over, task: window.__longest };
    });
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: "longtask", buffered: false });
  });
  await page.evaluate(() => (window.__longest = 0));
  // The file is the last row: the tree's own End key reaches it, Enter opens it.
  await page.getByRole("tree", { name: "Files" }).getByRole("treeitem").first().focus();
  await page.keyboard.press("End");
  await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "big.ts" }).waitFor();
  const start = await page.evaluate(() => performance.now());
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector('[aria-label="Editor"] .cm-line'));
  const opened = await page.evaluate((t0) => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - t0))), start);
  const read = await page.evaluate(async (path) => {
    const t0 = performance.now();
    const ws = (await window.__TOLVEX_IPC__.invoke("list_workspaces", {}))[0].id;
    const t1 = performance.now();
    await window.__TOLVEX_IPC__.invoke("read_workspace_file", { workspaceId: ws, path });
    return performance.now() - t1 + 0 * t0;
  }, "big.ts");
  console.log(`editor: of which the read through the daemon alone takes ${read.toFixed(1)} ms`);
  console.log(`editor: 390 KB file clicked -> first paint ${opened.toFixed(1)} ms (goal <= 300 for 5 MB; the read limit is 400 KB)`);

  // Typing 200 characters into the 390 KB files (the same editor, in the spec hub).
  await page.getByRole("toolbar", { name: "Files views" }).getByRole("button", { name: "Spec hub" }).click();
  for (const [name, what] of [
    ["source.ts", "390 KB source file"],
    ["notes.md", "390 KB markdown file with no blank line"],
  ]) {
    await page.getByRole("tree", { name: "Spec files" }).getByRole("treeitem", { name }).click();
    await page.waitForFunction((name) => document.querySelector(`.spec-editor .file-editor[data-path$="/${name}"] [aria-label="Editor"] .cm-line`), name);
    await page.getByRole("region", { name: "Spec hub" }).getByRole("textbox", { name: "Editor" }).click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("End");
    await startFrames();
    const typed = "typing into a large file, one key at a time. ".repeat(5).slice(0, 200);
    await page.keyboard.type(typed);
    await page.waitForFunction((text) => document.querySelector('.spec-editor [aria-label="Editor"] .cm-line')?.textContent?.endsWith(text.slice(-20)), typed);
    const typing = await stopFrames();
    console.log(`editor: typing 200 characters into the ${what}: longest frame ${typing.frame.toFixed(1)} ms, ${typing.over} frames over 50 ms, longest task ${typing.task ? typing.task.toFixed(1) + " ms" : "none over 50 ms"} (goal: no frame over 50 ms)`);
  }
}

try {
  for (let i = 1; i <= ROUNDS; i++) await round(i, i === ROUNDS);
} finally {
  rmSync(shared, { recursive: true, force: true });
}
