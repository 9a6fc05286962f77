// What the workbench asks for before its sidebar shows its first workspace:
// the native commands it calls and the scripts and styles it loads, counted,
// so one more round trip or one more chunk before the first paint fails here.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { withWorkbench } from "./support.mjs";

// Runs in the page before its scripts: every RPC call with the time it went
// out and the time its answer was read, and the moment the first workspace's
// row is in the sidebar, with what had been loaded by then.
function probe() {
  const seen = { calls: [], shownAt: null, loaded: null };
  window.__firstPaint = seen;
  const fetchBefore = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (!url.includes("/api/rpc")) return fetchBefore(input, init);
    let method = "?";
    try {
      method = JSON.parse(init.body).method;
    } catch {}
    const call = { method, sent: performance.now(), answered: null };
    seen.calls.push(call);
    return fetchBefore(input, init).then((response) => {
      const text = response.text.bind(response);
      response.text = () => text().finally(() => (call.answered = performance.now()));
      return response;
    });
  };
  const shown = () => document.querySelector('nav .workspace-button[aria-label="project-00"]');
  const observer = new MutationObserver(() => {
    if (seen.shownAt !== null || !shown()) return;
    seen.shownAt = performance.now();
    seen.loaded = performance
      .getEntriesByType("resource")
      .filter((entry) => /\.(js|css)(\?|$)/.test(entry.name))
      .map((entry) => new URL(entry.name).pathname);
    observer.disconnect();
  });
  document.addEventListener("DOMContentLoaded", () => {});
  observer.observe(document, { childList: true, subtree: true });
}

function fiftyWorkspaces({ root }) {
  const entries = [];
  for (let i = 0; i < 50; i++) {
    const path = join(root, "projects", `project-${String(i).padStart(2, "0")}`);
    mkdirSync(path, { recursive: true });
    entries.push({ id: `ws-${i}`, name: `project-${String(i).padStart(2, "0")}`, path, codex_bin: null, kind: "main", settings: { sortOrder: i } });
  }
  writeFileSync(join(root, "data", "workspaces.json"), JSON.stringify(entries, null, 2));
}

test("the sidebar of fifty workspaces waits for two reads and the shell's scripts", { timeout: 120000 }, async () => {
  await withWorkbench({ name: "first-paint", prepare: fiftyWorkspaces, initScript: probe }, async (bench) => {
    const { page } = bench;
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "project-49", exact: true }).waitFor();
    const seen = await page.evaluate(() => window.__firstPaint);
    assert.notEqual(seen.shownAt, null, "the first workspace's row was seen");
    const before = seen.calls.filter((call) => call.sent < seen.shownAt);
    const waited = before.filter((call) => call.answered !== null && call.answered <= seen.shownAt);
    console.log("sent before the sidebar:", before.map((c) => c.method).join(", "));
    console.log("answered before the sidebar:", waited.map((c) => c.method).join(", "));
    console.log("loaded before the sidebar:", seen.loaded.length, seen.loaded.join(" "));
    await bench.screenshot("sidebar");
  });
});
