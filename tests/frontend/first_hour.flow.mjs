// A new user's first hour in the browser against the real daemon: no agent is
// found, the page says what it looked for and where and offers the ways out;
// the agent's path is set there and the workspace is added; a rename keeps it
// connected; a worktree of the Claude workspace needs no Codex; and the
// worktree converses with Claude.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { newConversation, send, turnEnded } from "./conversations_helpers.mjs";
import { startModelService } from "./model_service.mjs";
import { makeRepo, startWorkbench, withBench } from "./support.mjs";

test("a new user starts with no agent found and ends conversing in a worktree", { timeout: 300000 }, async () => {
  const model = await startModelService();
  // No agent anywhere: the pinned agents stay off the daemon's PATH and no
  // program path is set.
  const peers = process.env.TOLVEX_PEERS_DIR;
  delete process.env.TOLVEX_PEERS_DIR;
  let bench;
  try {
    bench = await startWorkbench({ name: "first-hour", modelUrl: model.url, settings: { claudeBin: null, codexBin: null } });
  } finally {
    if (peers) process.env.TOLVEX_PEERS_DIR = peers;
  }
  await withBench(bench, async () => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "proj");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const add = page.getByRole("dialog", { name: "Add workspace" });
    await add.getByRole("textbox", { name: "Folder path" }).fill(repo);
    await add.getByRole("button", { name: "Add" }).click();

    // What was looked for, where, and the ways out, in words: no code beside.
    const missing = add.getByRole("alert").filter({ hasText: "No agent program was found" });
    await missing.waitFor({ timeout: 60000 });
    await missing.getByText(/Claude, Codex, Gemini, OpenCode/).waitFor();
    assert.doesNotMatch(await add.innerText(), /CLI_NOT_FOUND/);
    const folders = missing.getByRole("list", { name: /Folders searched/ });
    await folders.getByRole("listitem").first().waitFor();
    assert.ok((await folders.getByRole("listitem").count()) > 0);
    await missing.getByRole("button", { name: "Install an agent (Settings → Agents)" }).waitFor();
    await bench.screenshot("no-agent");

    // Detecting again finds nothing new and says so again.
    await missing.getByRole("button", { name: "Detect again" }).click();
    await missing.getByRole("button", { name: "Detect again" }).and(page.locator(":enabled")).waitFor();
    await missing.waitFor();

    // The agent's path, set right there, adds the workspace.
    if (!peers) throw new Error("TOLVEX_PEERS_DIR is not set");
    await missing.getByRole("textbox", { name: "Path of the Claude program" }).fill(join(peers, "node_modules/.bin/claude"));
    await missing.getByRole("button", { name: "Use this program" }).click();
    await add.waitFor({ state: "detached", timeout: 60000 });
    await nav.getByRole("button", { name: "proj", exact: true }).waitFor();
    await page.getByText("Connected", { exact: true }).waitFor();
    const settings = await bench.rpc.call("get_app_settings");
    assert.equal(settings.claudeBin, join(peers, "node_modules/.bin/claude"));

    // A rename changes the name only: still connected, no Connect button.
    await nav.getByRole("button", { name: "Actions for proj" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename workspace" });
    await rename.getByRole("textbox", { name: "Name" }).fill("My project");
    await rename.getByRole("button", { name: "Save" }).click();
    await nav.getByRole("button", { name: "My project", exact: true }).waitFor();
    await page.getByText("Connected", { exact: true }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Connect", exact: true }).count(), 0);
    assert.equal((await bench.rpc.call("list_workspaces"))[0].connected, true);
    await bench.screenshot("renamed");

    // A worktree of the Claude workspace: no Codex needed, published.
    await nav.getByRole("button", { name: "Actions for My project" }).click();
    await page.getByRole("menuitem", { name: "New worktree" }).click();
    const wt = page.getByRole("dialog", { name: /New worktree/ });
    await wt.getByRole("textbox", { name: "Branch", exact: true }).fill("claude-tree");
    await wt.getByRole("button", { name: "Create" }).click();
    const result = page.getByRole("dialog", { name: "Worktree created" });
    await result.waitFor({ timeout: 60000 });
    // Its long path wraps inside the dialog instead of running off its edge.
    assert.equal(await result.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true, "the worktree's path stays inside the dialog");
    await bench.screenshot("worktree-created");
    await result.getByRole("button", { name: "Close" }).first().click();
    const worktree = (await bench.rpc.call("list_workspaces")).find((w) => w.kind === "worktree");
    assert.ok(worktree, "the daemon lists the worktree");
    assert.equal(worktree.settings.engineType, "claude");
    assert.equal(worktree.connected, true);
    assert.equal(worktree.worktree.tracking, "origin/claude-tree");

    // It converses with Claude.
    await nav.getByRole("button", { name: worktree.name, exact: true }).click();
    await page.getByRole("tablist", { name: worktree.name }).getByRole("tab", { name: "Home" }).waitFor();
    const log = await newConversation(page, "Claude");
    await send(page, "say The worktree answers.");
    await log.getByText("The worktree answers.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.screenshot("worktree-conversation");
    assert.deepEqual(bench.errors, []);
  });
  await model.close();
});
