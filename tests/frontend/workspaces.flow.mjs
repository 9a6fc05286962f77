// Workspaces in the browser against the real daemon: add, rename, group,
// worktree, remove, and the language switch; a list file broken while the
// program runs, and a data folder whose files are pipes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, lstatSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, withWorkbench } from "./support.mjs";

test("a person manages workspaces from the page", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "workspaces" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "alpha");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await bench.screenshot("empty");
    // Before any workspace the page still has its level-one heading.
    assert.deepEqual((await bench.accessible("workspaces: empty, headings")).filter((v) => v.id === "page-has-heading-one"), []);

    // Add: a typo first, then the folder.
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const addDialog = page.getByRole("dialog", { name: "Add workspace" });
    await addDialog.getByRole("textbox", { name: "Folder path" }).fill(join(bench.root, "no-such-folder"));
    await addDialog.getByRole("button", { name: "Add" }).click();
    await addDialog.getByRole("alert").waitFor();
    await addDialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
    await addDialog.getByRole("button", { name: "Add" }).click();
    await addDialog.waitFor({ state: "detached" });
    await nav.getByRole("button", { name: "alpha", exact: true }).waitFor();
    await page.getByRole("tablist", { name: "alpha" }).getByRole("tab", { name: "Home" }).waitFor();
    for (const tab of ["Git", "Files", "Terminal"]) await page.getByRole("tab", { name: tab }).waitFor();
    await bench.screenshot("added");
    assert.deepEqual((await bench.rpc.call("list_workspaces")).map((w) => w.path), [repo]);

    // Rename.
    await nav.getByRole("button", { name: "Actions for alpha" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename workspace" });
    await rename.getByRole("textbox", { name: "Name" }).fill("Alpha project");
    await rename.getByRole("button", { name: "Save" }).click();
    await nav.getByRole("button", { name: "Alpha project", exact: true }).waitFor();

    // Group: a new group, then the workspace moves into it.
    await nav.getByRole("button", { name: "New group" }).click();
    const group = page.getByRole("dialog", { name: "New group" });
    await group.getByRole("textbox", { name: "Group name" }).fill("Clients");
    await group.getByRole("button", { name: "Create" }).click();
    await nav.getByRole("button", { name: "Actions for Alpha project" }).click();
    await page.getByRole("menuitem", { name: "Move to group: Clients" }).click();
    await nav.getByRole("region", { name: "Clients" }).getByRole("button", { name: "Alpha project", exact: true }).waitFor();
    await bench.screenshot("grouped");

    // A worktree, nested under its workspace.
    await nav.getByRole("button", { name: "Actions for Alpha project" }).click();
    await page.getByRole("menuitem", { name: "New worktree" }).click();
    const wt = page.getByRole("dialog", { name: /New worktree/ });
    await wt.getByRole("textbox", { name: "Branch", exact: true }).fill("feature-x");
    await wt.getByRole("button", { name: "Create" }).click();
    const result = page.getByRole("dialog", { name: "Worktree created" });
    await result.waitFor({ timeout: 60000 });
    await bench.screenshot("worktree-created");
    await result.getByRole("button", { name: "Close" }).first().click();
    const worktree = (await bench.rpc.call("list_workspaces")).find((w) => w.kind === "worktree");
    assert.ok(worktree, "the daemon lists the worktree");
    assert.ok(existsSync(worktree.path), "the worktree's folder exists");
    await nav.getByRole("list", { name: "worktree of Alpha project" }).getByRole("button", { name: worktree.name, exact: true }).waitFor();

    // Remove the worktree (asks first), then the workspace.
    await nav.getByRole("button", { name: `Actions for ${worktree.name}` }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await page.getByRole("dialog", { name: "Remove worktree" }).getByRole("button", { name: "Remove" }).click();
    await nav.getByRole("button", { name: worktree.name, exact: true }).waitFor({ state: "detached" });
    assert.equal(existsSync(worktree.path), false, "the worktree's folder is gone");

    // The language: Chinese throughout, kept after a reload.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.getByRole("navigation", { name: "工作区" }).waitFor();
    await bench.screenshot("chinese");
    await page.keyboard.press("Escape");

    await nav.or(page.getByRole("navigation", { name: "工作区" })).getByRole("button", { name: "Alpha project 的操作" }).click();
    await page.getByRole("menuitem", { name: "移除" }).click();
    await page.getByRole("dialog", { name: "移除工作区" }).getByRole("button", { name: "移除" }).click();
    await page.getByRole("navigation", { name: "工作区" }).getByRole("button", { name: "Alpha project", exact: true }).waitFor({ state: "detached" });
    assert.deepEqual(await bench.rpc.call("list_workspaces"), []);
    assert.ok(existsSync(repo), "removing a workspace keeps its folder");
    await bench.screenshot("removed");
    assert.deepEqual(bench.errors, []);
  });
});

// The list file broken by hand while the program runs: the next change from
// the page keeps every workspace, and the page says where the unreadable file
// went.
test("a list file broken while the program runs loses no workspace", { timeout: 120000 }, async () => {
  await withWorkbench({ name: "workspaces-list-file" }, async (bench) => {
    const { page } = bench;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    for (const name of ["p1", "p2"]) {
      const repo = makeRepo(bench.root, name);
      await nav.getByRole("button", { name: "Add workspace" }).click();
      const dialog = page.getByRole("dialog", { name: "Add workspace" });
      await dialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
      await dialog.getByRole("button", { name: "Add" }).click();
      await dialog.waitFor({ state: "detached" });
      await nav.getByRole("button", { name, exact: true }).waitFor();
    }
    const file = join(bench.root, "data", "workspaces.json");
    writeFileSync(file, "[oops");

    await nav.getByRole("button", { name: "Actions for p1" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename workspace" });
    await rename.getByRole("textbox", { name: "Name" }).fill("p1 renamed");
    await rename.getByRole("button", { name: "Save" }).click();
    const notice = page.getByRole("status").filter({ hasText: "could not be read" });
    await notice.waitFor();
    const kept = readdirSync(join(bench.root, "data")).filter((f) => f.startsWith("workspaces.json.corrupt-"));
    assert.equal(kept.length, 1);
    assert.match(await notice.innerText(), new RegExp(`kept as ${join(bench.root, "data", kept[0]).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
    await nav.getByRole("button", { name: "p1 renamed", exact: true }).waitFor();
    await nav.getByRole("button", { name: "p2", exact: true }).waitFor();
    await bench.screenshot("list-file-kept-aside");
    const paths = ["p1", "p2"].map((name) => join(bench.root, name));
    assert.deepEqual((await bench.rpc.call("list_workspaces")).map((w) => w.path).sort(), paths);
    assert.equal(readFileSync(join(bench.root, "data", kept[0]), "utf8"), "[oops");
    const stored = JSON.parse(readFileSync(file, "utf8"));
    assert.deepEqual(stored.map((w) => w.path).sort(), paths);
    assert.ok(JSON.stringify(stored).includes("p1 renamed"), "the change is written with the list");
    assert.deepEqual(bench.errors, []);
  });
});

// A pipe in place of the settings file and of the workspace list before the
// start (read, either would wait for a writer for good): the daemon starts,
// the page says the settings file it could not read, and adding a workspace
// says which file held the change back and the way out, in both languages.
// Neither pipe is written over.
test("a pipe as the settings file and the workspace list is said by name, and the page works", { timeout: 120000 }, async () => {
  const prepare = ({ root }) => {
    for (const name of ["settings.json", "workspaces.json"]) {
      rmSync(join(root, "data", name), { force: true });
      execFileSync("mkfifo", [join(root, "data", name)]);
    }
  };
  await withWorkbench({ name: "workspaces-pipes", prepare }, async (bench) => {
    const { page } = bench;
    const data = join(bench.root, "data");
    const settings = join(data, "settings.json");
    const list = join(data, "workspaces.json");
    await page.getByRole("alert").filter({ hasText: `The settings file ${settings} could not be read: It is not a regular file. The program runs on the default settings and does not write over that file.` }).waitFor();
    const repo = makeRepo(bench.root, "alpha");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const dialog = page.getByRole("dialog", { name: "Add workspace" });
    await dialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
    await dialog.getByRole("button", { name: "Add" }).click();
    await dialog.getByRole("alert").filter({ hasText: `The workspace list ${list} could not be read: It is not a regular file. The change was not saved, so that file is not written over. Make it a regular file you can read, or move it away, and try again.` }).waitFor();
    await bench.screenshot("list-pipe-said");
    await dialog.getByRole("button", { name: "Cancel" }).click();

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    const zhNav = page.getByRole("navigation", { name: "工作区" });
    await zhNav.getByRole("button", { name: "添加工作区" }).click();
    const zhDialog = page.getByRole("dialog", { name: "添加工作区" });
    await zhDialog.getByRole("textbox", { name: "文件夹路径" }).fill(repo);
    await zhDialog.getByRole("button", { name: "添加" }).click();
    await zhDialog.getByRole("alert").filter({ hasText: `无法读取工作区列表 ${list}：不是普通文件。此次修改未保存，因此不会覆盖该文件。请把它改为你能读取的普通文件，或将其移走，然后再试一次。` }).waitFor();
    await page.getByRole("alert").filter({ hasText: `无法读取设置文件 ${settings}：不是普通文件。程序正使用默认设置运行，且不会覆盖该文件。` }).waitFor();
    await bench.screenshot("zh-list-pipe-said");
    assert.deepEqual(await bench.rpc.call("list_workspaces"), []);
    for (const file of [settings, list]) assert.ok(lstatSync(file).isFIFO(), `${file} is still the pipe`);
    assert.deepEqual(bench.errors, []);
  });
});
