// The Files tab's page work, in Chromium against the real daemon (Release
// build recommended): a tree of 50,000 files in 2,000 folders painted after
// the listing answers, and the largest file the editor takes whole opened to
// first paint and typed into, with the longest task the page ran.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon node bench/files_page_bench.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startWorkbench } from "../tests/frontend/support.mjs";

const bench = await startWorkbench({ name: "files-bench" });
const { page } = bench;
try {
  const root = join(bench.root, "big");
  for (let d = 0; d < 2000; d++) {
    const dir = join(root, `dir${String(d).padStart(4, "0")}`);
    mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 25; f++) writeFileSync(join(dir, `file${f}.ts`), "");
  }
  // The read limit of the editor is 400,000 bytes; past it a file opens as a preview.
  const line = "export const value = compute(alpha, beta, gamma); // a typical line of source\n";
  writeFileSync(join(root, "big.ts"), line.repeat(Math.floor(390000 / line.length)));

  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: "longtask", buffered: false });
  });
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: "Add workspace" }).click();
  const dialog = page.getByRole("dialog", { name: "Add workspace" });
  await dialog.getByRole("textbox", { name: "Folder path" }).fill(root);
  await dialog.getByRole("button", { name: "Add" }).click();
  await nav.getByRole("button", { name: "big", exact: true }).waitFor();

  await page.evaluate(() => performance.clearMarks());
  await page.getByRole("tab", { name: "Files" }).click();
  await page.waitForFunction(() => performance.getEntriesByName("files:tree-painted").length > 0, null, { timeout: 60000 });
  const tree = await page.evaluate(() => {
    const answered = performance.getEntriesByName("files:listing-answered")[0].startTime;
    const painted = performance.getEntriesByName("files:tree-painted")[0].startTime;
    return { ms: painted - answered, longest: window.__longest };
  });
  const truncated = await page.getByText("not every file is shown (truncated)").count();
  const rows = await page.getByRole("tree", { name: "Files" }).getByRole("treeitem").count();
  console.log(`tree: listing answered -> painted ${tree.ms.toFixed(1)} ms (goal <= 150), longest task ${tree.longest.toFixed(1)} ms, ${rows} rows in the DOM${truncated ? ", the listing cut at its limit (truncated shown)" : ""}`);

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
  console.log("editor: typing is not measured here: the browser's editor is read-only (the daemon does not save files)");
} finally {
  await bench.close();
}
