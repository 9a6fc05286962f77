// A workspace's own settings as a person edits them in a browser on the
// daemon's web service, each seen taking effect: the git views read the
// nested repository chosen, the sidebar shows as many conversations as asked
// and folds them away, the launch scripts and the Codex program are kept; a
// folder found gone is made again; the Git tab names the remote without its
// password and History jumps to a typed revision.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, valueBecomes, withWorkbench } from "./support.mjs";

const git = (cwd, ...args) => execFileSync("git", args, { cwd, stdio: "pipe", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: cwd } }).toString();

// A Claude transcript of the workspace's folder, as Claude writes one.
function transcript(home, cwd, id, text, minute) {
  const dir = join(home, ".claude", "projects", cwd.replace(/[^A-Za-z0-9]/g, "-"));
  mkdirSync(dir, { recursive: true });
  const at = `2026-01-01T00:${String(minute).padStart(2, "0")}:00Z`;
  const lines = [
    { type: "user", uuid: `${id}-u`, timestamp: at, cwd, sessionId: id, message: { role: "user", content: text } },
    { type: "assistant", uuid: `${id}-a`, timestamp: at, cwd, sessionId: id, message: { role: "assistant", content: [{ type: "text", text: "ok" }] } },
  ];
  writeFileSync(join(dir, `${id}.jsonl`), lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
}

async function openSettingsOf(page, name) {
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: `Actions for ${name}` }).click();
  await page.getByRole("menuitem", { name: "Workspace settings" }).click();
  return page.getByRole("dialog", { name: `Workspace settings: ${name}` });
}

test("a workspace's settings change its git views and its sidebar, and a gone folder comes back", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "workspace-settings" }, async (bench) => {
    const { page, rpc } = bench;
    const repo = makeRepo(bench.root, "proj");
    // A nested repository with two commits and an origin whose address holds a password.
    const inner = join(repo, "libs", "inner");
    mkdirSync(inner, { recursive: true });
    git(inner, "init", "-q", "-b", "trunk");
    git(inner, "config", "user.email", "flow@example.com");
    git(inner, "config", "user.name", "Flow");
    writeFileSync(join(inner, "a.txt"), "a\n");
    git(inner, "add", ".");
    git(inner, "commit", "-q", "-m", "inner start");
    writeFileSync(join(inner, "a.txt"), "b\n");
    git(inner, "commit", "-q", "-am", "inner second");
    git(inner, "remote", "add", "origin", "https://alice:s3cret@git.example.invalid/inner.git");
    for (const [n, text] of ["first question", "second question", "third question"].entries()) transcript(bench.home, repo, `s${n + 1}`, text, n + 1);
    const ws = await rpc.call("add_workspace", { path: repo });
    await rpc.call("update_workspace_settings", { id: ws.id, settings: { ...ws.settings, engineType: "claude" } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    // Five by default: all three conversations under the workspace.
    const threads = nav.getByRole("list", { name: "Conversations of proj" });
    await threads.getByRole("button", { name: "first question" }).waitFor();
    assert.equal(await threads.getByRole("listitem").count(), 3);

    let dialog = await openSettingsOf(page, "proj");
    // The agents by their names, the stored one chosen.
    const agent = dialog.getByRole("combobox", { name: "Default agent" });
    assert.deepEqual(await agent.locator("option").allTextContents(), ["As in the settings", "Claude", "Codex", "Gemini", "OpenCode"]);
    await valueBecomes(agent, "claude");
    const gitRoot = dialog.getByRole("combobox", { name: "Git repository" });
    await gitRoot.locator("option", { hasText: "libs/inner" }).waitFor({ state: "attached" });
    await gitRoot.selectOption("libs/inner");
    await dialog.getByRole("button", { name: "Add a launch script" }).click();
    // The script's group is named by what it is called, once it is.
    const script = dialog.getByRole("group", { name: "Script 1" });
    await script.getByRole("textbox", { name: "Script" }).fill("echo built");
    await script.getByRole("textbox", { name: "Name" }).fill("Build");
    await dialog.getByRole("group", { name: "Build" }).waitFor();
    await dialog.getByRole("textbox", { name: "Codex program of this workspace" }).fill("/opt/codex/bin/codex");
    // Out of range: refused in words, nothing saved.
    const count = dialog.getByRole("spinbutton", { name: "Conversations shown in the sidebar" });
    await count.fill("500");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("From 1 to 200; empty: 5.", { exact: true }).first().waitFor();
    assert.equal((await rpc.call("list_workspaces"))[0].settings.gitRoot, null);
    await count.fill("2");
    await bench.screenshot("workspace-settings");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    const saved = (await rpc.call("list_workspaces"))[0];
    assert.equal(saved.settings.gitRoot, "libs/inner");
    assert.equal(saved.settings.visibleThreadRootCount, 2);
    assert.deepEqual(
      saved.settings.launchScripts.map((e) => [e.label, e.script]),
      [["Build", "echo built"]],
    );
    assert.equal(saved.codex_bin, "/opt/codex/bin/codex");

    // The sidebar shows two, the latest first; folded, none (and the setting says so).
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Conversations of proj"] li').length === 2);
    assert.equal(await threads.getByRole("listitem").first().textContent(), "third question");
    await nav.getByRole("button", { name: "Hide the conversations of proj" }).click();
    await threads.waitFor({ state: "detached" });
    await nav.getByRole("button", { name: "Show the conversations of proj" }).waitFor();
    assert.equal((await rpc.call("list_workspaces"))[0].settings.sidebarCollapsed, true);
    await bench.screenshot("sidebar-collapsed");

    // The Git tab reads the nested repository: its branch, and its remote without the password.
    const tabs = page.getByRole("tablist", { name: "proj" });
    await tabs.getByRole("tab", { name: "Git" }).click();
    const address = page.getByText("https://git.example.invalid/inner.git", { exact: true });
    await address.waitFor();
    assert.equal(await page.getByText(/s3cret/).count(), 0);
    await page.getByRole("button", { name: /trunk/ }).first().waitFor();
    // History: a typed revision chosen, a name that is none refused in words.
    await page.getByRole("tablist", { name: "Git views" }).getByRole("tab", { name: "History" }).click();
    const goTo = page.getByRole("textbox", { name: "Go to revision" });
    await goTo.fill("no-such-ref");
    await page.getByRole("button", { name: "Go", exact: true }).click();
    await page.getByText("No commit or ref named no-such-ref.").waitFor();
    await goTo.fill("HEAD~1");
    await page.getByRole("button", { name: "Go", exact: true }).click();
    await page.getByRole("heading", { name: /inner start/ }).waitFor();
    await bench.screenshot("history-revision");

    // A workspace whose folder is gone: said, and made again in one click.
    const gone = join(bench.root, "gone");
    mkdirSync(gone);
    await rpc.call("add_workspace", { path: gone });
    rmSync(gone, { recursive: true });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await nav.getByRole("button", { name: "gone", exact: true }).click();
    const notice = page.getByRole("alert", { name: /The folder of gone is gone/ });
    await notice.waitFor();
    await bench.screenshot("folder-gone");
    await notice.getByRole("button", { name: "Make the folder again" }).click();
    await notice.waitFor({ state: "detached" });
    assert.ok(existsSync(gone), "the folder is there again");
  });
});

test("the workspace settings read in Chinese", { timeout: 120000 }, async () => {
  await withWorkbench({ name: "workspace-settings-zh", language: "zh-CN" }, async (bench) => {
    const { page, rpc } = bench;
    const repo = makeRepo(bench.root, "proj");
    await rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "工作区" });
    await nav.getByRole("button", { name: "proj 的操作" }).click();
    await page.getByRole("menuitem", { name: "工作区设置" }).click();
    const dialog = page.getByRole("dialog", { name: "工作区设置: proj" });
    await dialog.getByRole("combobox", { name: "Git 仓库" }).waitFor();
    await dialog.getByRole("button", { name: "添加启动脚本" }).click();
    await dialog.getByRole("checkbox", { name: "在侧栏中折叠" }).waitFor();
    await bench.screenshot("workspace-settings-zh");
  });
});
