// What the workbench asks for before its sidebar shows its first workspace:
// the native commands it calls and the scripts and styles it loads, counted,
// so one more round trip or one more chunk before the first paint fails here.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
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

// The chunks a module's load brings in (itself and what it imports
// statically), by the build's manifest, as file names under /assets/.
function closure(manifest, roots) {
  const seen = new Set();
  const visit = (key) => {
    if (seen.has(key)) return;
    seen.add(key);
    for (const next of manifest[key]?.imports ?? []) visit(next);
  };
  roots.forEach(visit);
  return new Set([...seen].flatMap((key) => [manifest[key].file, ...(manifest[key].css ?? [])]).map((file) => `/${file}`));
}

// The workbench's own scripts, the chunks the sidebar needs: more of them, or
// more bytes, means something the first paint does not draw was imported
// statically (the dialogs alone were 34 KB of it), or that the build's
// grouping (frontend/vite.config.ts) no longer holds what the workbench
// shares with its lazy views: left to itself the bundler cut that into some
// fifty chunks. The build now gives 7 scripts, 491 KB (447 KB before the
// kept tabs per page, the shared settings' event, the key table and the new
// sentences in both languages; 479 KB before the native refusals of hostile
// repositories in the page's words, the kept unsent messages, the workspace
// changes' event and the stores' retried saves): the entry and the chunk it
// shares with the views, the bundler's runtime, React's mount, the App view,
// and the two grouped chunks (what the other windows share, and the
// workbench's own); the limits leave a small margin over that.
const SHELL_SCRIPTS = 9;
const SHELL_KB = 510;
// The other windows (about, pet, the detached ones) load the chunk they share
// with the workbench, never the workbench's own: 6 or 7 scripts, 411 KB.
const OTHER_WINDOWS = ["AboutView", "PetApp", "DetachedSpecHubWindow", "DetachedBrowserAgentWindow", "DetachedFileExplorerWindow"];
const OTHER_WINDOW_SCRIPTS = 9;
const OTHER_WINDOW_KB = 420;

test("the sidebar of fifty workspaces waits for the start-up's reads and the workbench's own scripts", { timeout: 120000 }, async () => {
  // The page served is the one this build embedded.
  const dist = join(dirname(process.env.TOLVEX_DAEMON_BIN ?? "."), "..", "frontend-dist");
  const manifest = JSON.parse(readFileSync(join(dist, "build-manifest.json"), "utf8"));
  const shell = closure(manifest, ["index.html", "src/mount.tsx", "src/views/App/index.tsx"]);
  // The Home tab is asked for as the start-up begins, beside the workbench,
  // and may come in before the sidebar shows.
  const home = closure(manifest, ["src/views/WorkspaceHome/index.tsx"]);
  const scripts = [...shell].filter((file) => file.endsWith(".js"));
  assert.ok(scripts.length <= SHELL_SCRIPTS, `the workbench's scripts: ${scripts.join(" ")}`);
  const kb = scripts.reduce((sum, file) => sum + statSync(join(dist, file)).size, 0) / 1024;
  assert.ok(kb <= SHELL_KB, `the workbench's scripts are ${kb.toFixed(1)} KB`);
  for (const view of OTHER_WINDOWS) {
    const own = [...closure(manifest, ["index.html", "src/mount.tsx", `src/views/${view}/index.tsx`])].filter((file) => file.endsWith(".js"));
    const ownKb = own.reduce((sum, file) => sum + statSync(join(dist, file)).size, 0) / 1024;
    assert.ok(own.length <= OTHER_WINDOW_SCRIPTS && ownKb <= OTHER_WINDOW_KB, `${view}'s window loads ${own.length} scripts, ${ownKb.toFixed(1)} KB: ${own.join(" ")}`);
  }

  await withWorkbench({ name: "first-paint", prepare: fiftyWorkspaces, initScript: probe }, async (bench) => {
    const { page } = bench;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "project-49", exact: true }).waitFor();
    const seen = await page.evaluate(() => window.__firstPaint);
    assert.notEqual(seen.shownAt, null, "the first workspace's row was seen");
    // The start-up's reads went out from the entry module, before the
    // workbench's scripts were in: the workspaces, the settings and the three
    // client stores the daemon keeps for the page; nothing else is asked for
    // before the sidebar shows.
    assert.deepEqual(
      seen.calls.filter((call) => call.sent < seen.shownAt).map((call) => call.method),
      ["list_workspaces", "get_app_settings", "client_store_read", "client_store_read", "client_store_read"],
    );
    const stray = seen.loaded.filter((file) => !shell.has(file) && !home.has(file));
    assert.deepEqual(stray, [], "loaded before the sidebar though the workbench does not import it");
    // The dialogs come after the first paint, and open as before.
    await nav.getByRole("button", { name: "Add workspace" }).click();
    await page.getByRole("dialog", { name: "Add workspace" }).getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("dialog", { name: "Add workspace" }).waitFor({ state: "detached" });
    await bench.screenshot("sidebar");
  });
});
