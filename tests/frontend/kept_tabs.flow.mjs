// What a page keeps over a reload, and that it is its own: the files open in
// the editor and the tree's open folders come back with the tabs; two pages
// of one browser on one daemon each reopen their own tabs, whichever changed
// last; a tab named by its kind ("All sessions") reopens in the language the
// page has now, not the one it was opened in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, checkAccessibility, keptBecomes, makeRepo, withWorkbench } from "./support.mjs";

const ready = (page) => page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });

async function reload(page) {
  await page.reload();
  await ready(page);
}

const workspaceTab = (page, name) => page.getByRole("tab", { name, exact: true });

test("a reload reopens the page's own files, folders and tabs, named in its language", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "kept-tabs" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "alpha");
    mkdirSync(join(repo, "src/lib"), { recursive: true });
    writeFileSync(join(repo, "src/app.js"), "export const answer = 41;\n");
    writeFileSync(join(repo, "src/lib/util.js"), "export const util = 1;\n");
    await addWorkspace(page, repo, "alpha");
    const ws = (await bench.rpc.call("list_workspaces")).find((w) => w.name === "alpha").id;
    const tabsHold = (has, active) => (tabs) => tabs[ws] && tabs[ws].active === active && tabs[ws].extra.some((t) => t.id === "sessions") === has;

    // Two files open, two folders open, the first file shown.
    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "src" }).click();
    await tree.getByRole("treeitem", { name: "lib" }).click();
    await tree.getByRole("treeitem", { name: "util.js" }).click();
    await tree.getByRole("treeitem", { name: "README.md" }).click();
    const openFiles = page.getByRole("tablist", { name: "Open files" });
    await openFiles.getByRole("tab", { name: "README.md" }).waitFor();
    await openFiles.getByRole("tab", { name: "util.js" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("util = 1"));
    await keptBecomes(bench, "openFiles", (files) => files[ws]?.active === "src/lib/util.js" && files[ws].open.length === 2, "both files");

    await reload(page);
    await openFiles.getByRole("tab", { name: "README.md" }).waitFor({ timeout: 30000 });
    assert.deepEqual((await openFiles.getByRole("tab").allTextContents()).map((t) => t.trim()), ["util.js", "README.md"]);
    assert.equal(await openFiles.getByRole("tab", { name: "util.js" }).getAttribute("aria-selected"), "true");
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("util = 1"));
    for (const folder of ["src", "lib"]) assert.equal(await tree.getByRole("treeitem", { name: folder }).getAttribute("aria-expanded"), "true", folder);
    await bench.screenshot("files-after-reload");

    // A second page of the same browser: it starts from where the first one
    // was, then keeps its own. The first opens the Sessions list, the second
    // goes to Git; each reload finds its own.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("region", { name: "Recent sessions" }).getByRole("button", { name: "All sessions" }).click();
    await workspaceTab(page, "All sessions").waitFor();
    await keptBecomes(bench, "openTabs", tabsHold(true, "sessions"), "the Sessions list");
    const second = await page.context().newPage();
    await second.goto(page.url());
    await ready(second);
    await workspaceTab(second, "All sessions").waitFor();
    await workspaceTab(second, "All sessions").click();
    await second.keyboard.press("Delete");
    await workspaceTab(second, "All sessions").waitFor({ state: "detached" });
    await workspaceTab(second, "Git").click();
    await second.waitForURL((url) => url.pathname.endsWith("/git"));
    await keptBecomes(bench, "openTabs", tabsHold(false, "git"), "the second page's Git tab");
    // The first page changes last; the second still reopens without the list.
    await workspaceTab(page, "Files").click();
    await openFiles.getByRole("tab", { name: "util.js" }).waitFor();
    await keptBecomes(bench, "openTabs", tabsHold(true, "files"), "the first page's Files tab");
    await reload(second);
    assert.equal(await workspaceTab(second, "All sessions").count(), 0);
    assert.equal(await workspaceTab(second, "Git").getAttribute("aria-selected"), "true");
    await checkAccessibility(second, "second page after its reload");
    await second.close();
    await reload(page);
    await workspaceTab(page, "All sessions").waitFor();
    assert.equal(await workspaceTab(page, "Files").getAttribute("aria-selected"), "true");

    // The page turned Chinese: the list's tab reads in Chinese after a reload.
    await bench.rpc.call("client_store_patch", { store: "app", patch: { language: "zh" } });
    await reload(page);
    await workspaceTab(page, "全部会话").waitFor();
    assert.equal(await page.getByRole("tab", { name: "All sessions" }).count(), 0);
    await page.getByRole("tree").getByRole("treeitem", { name: "util.js" }).waitFor();
    await bench.screenshot("chinese-after-reload");
    assert.deepEqual(bench.errors, []);
  });
});

// The tabs of a workspace as the page shows them, by name.
const tabNames = async (page, name) => (await page.getByRole("tablist", { name }).getByRole("tab").allTextContents()).map((t) => t.trim());

test("a second page opened with the first one's tabs keeps them over its reload, whichever way it was opened", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "kept-tabs-second-page" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "beta");
    await addWorkspace(page, repo, "beta");
    const ws = (await bench.rpc.call("list_workspaces")).find((w) => w.name === "beta").id;
    const strip = page.getByRole("tablist", { name: "beta" });
    // Ten tabs: four fixed, six conversations each holding a draft.
    for (let i = 1; i <= 6; i++) {
      await workspaceTab(page, "Home").click();
      const before = await strip.getByRole("tab").count();
      await page.getByRole("button", { name: "New conversation" }).click();
      await strip.getByRole("tab").nth(before).waitFor();
      await page.getByRole("textbox", { name: "Message" }).click();
      await page.keyboard.type(`draft ${i}`);
    }
    await keptBecomes(bench, "openTabs", (tabs) => tabs[ws]?.extra.length === 6, "the first page's six conversations");
    const ten = await tabNames(page, "beta");
    assert.equal(ten.length, 10);

    // Opened as a new tab of the browser, and opened from the first page
    // (which hands it a copy of the first page's session storage).
    const roads = [
      { way: "a new tab", open: async () => {
          const second = await page.context().newPage();
          await second.goto(page.url());
          return second;
        } },
      { way: "a window the first page opened", open: async () => {
          const [second] = await Promise.all([page.context().waitForEvent("page"), page.evaluate(() => window.open(location.href))]);
          return second;
        } },
    ];
    let left = 6;
    for (const { way, open } of roads) {
      const first = await tabNames(page, "beta");
      const second = await open();
      await ready(second);
      await second.getByRole("tablist", { name: "beta" }).getByRole("tab").nth(first.length - 1).waitFor();
      const opened = await tabNames(second, "beta");
      assert.deepEqual(opened, first, `${way}: the second page does not open with the first one's tabs`);
      // The first page closes a conversation after that; the second page,
      // reloaded, shows the tabs it had, not the first page's.
      await workspaceTab(page, "Home").click();
      await strip.getByRole("tab").last().click();
      await page.keyboard.press("Delete");
      left -= 1;
      await keptBecomes(bench, "openTabs", (tabs) => tabs[ws]?.extra.length === left, "the first page without its last conversation");
      await reload(second);
      await second.getByRole("tablist", { name: "beta" }).getByRole("tab").nth(opened.length - 1).waitFor({ timeout: 10000 }).catch(() => {});
      assert.deepEqual(await tabNames(second, "beta"), opened, `${way}: the second page's tabs after its reload`);
      await bench.screenshot(`second-page-${way.replace(/\W+/g, "-")}`.replace(/-$/, ""));
      // Its drafts came with it.
      await second.getByRole("tablist", { name: "beta" }).getByRole("tab").last().click();
      assert.match(await second.getByRole("textbox", { name: "Message" }).inputValue(), /^draft \d$/, `${way}: the second page's draft after its reload`);
      await second.close();
      // The first page, reloaded, has its own.
      const own = await tabNames(page, "beta");
      await reload(page);
      await strip.getByRole("tab").nth(own.length - 1).waitFor();
      assert.deepEqual(await tabNames(page, "beta"), own, `${way}: the first page's own tabs after its reload`);
    }
    assert.deepEqual(bench.errors, []);
  });
});
