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
  // The same source in the spec folder: the spec hub's editor takes typing in a
  // browser (the daemon saves spec files, not workspace files).
  mkdirSync(join(root, "openspec/specs/big"), { recursive: true });
  writeFileSync(join(root, "openspec/specs/big/source.ts"), line.repeat(Math.floor(390000 / line.length)));
  // Markdown with no blank line: one paragraph of 390 KB, the worst case for
  // a parser that finishes a paragraph before colouring it.
  const prose = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a line of prose.\n";
  writeFileSync(join(root, "openspec/specs/big/notes.md"), prose.repeat(Math.floor(390000 / prose.length)));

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
  const listed = await page.evaluate(async () => {
    const ws = (await window.__TOLVEX_IPC__.invoke("list_workspaces", {}))[0].id;
    const answer = await window.__TOLVEX_IPC__.invoke("list_workspace_files", { workspaceId: ws });
    return { entries: answer.files.length + answer.directories.length, limitHit: answer.limit_hit };
  });
  console.log(`tree: listing answered -> painted ${tree.ms.toFixed(1)} ms (goal <= 150), longest task ${tree.longest.toFixed(1)} ms, ${rows} rows in the DOM${truncated ? ", the listing cut at its limit (truncated shown)" : ""}; the listing holds ${listed.entries} entries${listed.limitHit ? " (its limit reached)" : ""}`);

  // Scrolling the whole tree from top to bottom with the mouse wheel (rows are 24 px high).
  const scroller = page.getByRole("tree", { name: "Files" }).locator("xpath=..");
  await scroller.hover();
  await startFrames();
  const [scrolled, height] = await scroller.evaluate((el) => [el.scrollHeight - el.clientHeight, el.scrollHeight]);
  let steps = 0;
  while ((await scroller.evaluate((el) => el.scrollTop)) < scrolled - 1) {
    await page.mouse.wheel(0, 480);
    steps++;
  }
  await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "big.ts" }).waitFor();
  const scrolling = await stopFrames();
  console.log(`tree: scrolling all ${Math.round(height / 24)} rows in ${steps} wheel steps: longest frame ${scrolling.frame.toFixed(1)} ms, ${scrolling.over} frames over 50 ms, longest task ${scrolling.task ? scrolling.task.toFixed(1) + " ms" : "none over 50 ms"}`);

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
} finally {
  await bench.close();
}
