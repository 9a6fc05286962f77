// The page through the web service while the daemon has a long-lived child
// (a git fetch held by its remote): the connections the service closes after
// its keep-alive time-out end for the browser too, so the page idling past it
// has every later call answered, on the same page and after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, withWorkbench } from "./support.mjs";

// The web service's keep-alive time-out for an idle connection, shortened for
// this daemon (its default is a minute, and it has no setting).
const KEEP_ALIVE_MS = 4000;
const DAEMON_ENV = { TOLVEX_TIMEOUT_OVERRIDES: `web_service.keep_alive=${KEEP_ALIVE_MS}` };

// The remote ports of the daemon's open connections on `port` (its side of
// each: local address on the port, state ESTABLISHED).
function openConnections(port) {
  const remotes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const [, local, remote, state] = line.trim().split(/\s+/);
      if (!local || state !== "01") continue;
      if (parseInt(local.split(":").pop(), 16) === port) remotes.add(parseInt(remote.split(":").pop(), 16));
    }
  }
  return remotes;
}

// Whether a process runs whose command line holds `text`.
function running(text) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(text)) return true;
    } catch {}
  }
  return false;
}

// `count` calls of the page at once, each answered or not.
async function pageCalls(page, count) {
  return page.evaluate(
    (n) =>
      Promise.all(
        Array.from({ length: n }, () =>
          window.__TOLVEX_IPC__.invoke("list_workspaces", {}).then(
            (list) => `answered ${list.length}`,
            (error) => `failed: ${String(error)}`,
          ),
        ),
      ),
    count,
  );
}

test("the page idles past the keep-alive time-out while a child of the daemon runs and is answered after", { timeout: 300000 }, async () => {
  await withWorkbench({ name: "web-relay", env: DAEMON_ENV }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "held");
    const slow = join(bench.root, "slow-upload-pack");
    writeFileSync(slow, '#!/bin/sh\nsleep 900\nexec git-upload-pack "$@"\n');
    chmodSync(slow, 0o755);
    execFileSync("git", ["config", "remote.origin.uploadpack", slow], { cwd: repo });
    const workspace = await bench.rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "held", exact: true }).click();

    // The fetch waits on its remote: git and the upload-pack run below the daemon.
    bench.rpc.call("git_fetch", { workspaceId: workspace.id }).catch(() => {});
    while (!running(slow)) await new Promise((resolve) => setTimeout(resolve, 100));

    // Several connections kept alive by the browser, then left idle past the time-out.
    assert.deepEqual(await pageCalls(page, 6), Array(6).fill("answered 1"));
    const webPort = Number(new URL(bench.origin).port);
    const kept = openConnections(webPort);
    assert.ok(kept.size > 0, "the browser keeps connections open");
    // Idle for the time-out, then until the service has closed one of them:
    // its timer fired, however late a loaded machine ran it.
    await page.waitForTimeout(KEEP_ALIVE_MS);
    for (;;) {
      const open = openConnections(webPort);
      if ([...kept].some((remote) => !open.has(remote))) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(running(slow), "the daemon's child still runs");

    // More calls at once than the browser opens connections to one host.
    assert.deepEqual(await pageCalls(page, 8), Array(8).fill("answered 1"));
    // What a person does next reaches the daemon too.
    await page.getByRole("tablist", { name: "held" }).getByRole("tab", { name: "Git" }).click();
    await page.getByRole("tablist", { name: "held" }).getByRole("tab", { name: "Files" }).click();
    await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "README.md" }).waitFor();
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    assert.deepEqual(await pageCalls(page, 8), Array(8).fill("answered 1"));
    await bench.screenshot("answered-after-idle");
    assert.ok(running(slow), "the daemon's child ran throughout");
  });
});
