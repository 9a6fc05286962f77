// A new file with a path, and a tree that follows the disk, in the browser
// against the real daemon: the dialog says where the file goes as the name
// is typed; a folder the daemon cannot make is named in a sentence, never
// the system's error; a file made in the page is untracked at once; files
// made and deleted on disk by another program come and go without Refresh.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, makeRepo, withWorkbench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

test("the tree and its marks follow the disk, and a new file's path is said", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "files-follow-disk" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "walk");
    writeFileSync(join(repo, "old.txt"), "soon gone\n");
    await addWorkspace(page, repo, "walk");
    await page.getByRole("tablist", { name: "walk" }).getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: /^old\.txt/ }).waitFor();
    const actions = page.getByRole("toolbar", { name: "File actions" });

    // The dialog says where the file goes while the path is typed.
    await actions.getByRole("button", { name: "New file" }).click();
    const dialog = page.getByRole("dialog", { name: "New file" });
    const name = dialog.getByRole("textbox", { name: "Name" });
    await dialog.getByText("It goes in the workspace's top folder.").waitFor();
    await name.fill("docs/walk-new.md");
    await dialog.getByText("It goes in docs, which must be there already: this page cannot make folders.").waitFor();
    await bench.screenshot("new-file-says-where");
    assert.deepEqual(serious(await bench.accessible("files: new file dialog")), []);
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.getByText("There is no folder docs here, and this page cannot make folders: make it first, or choose a folder that is there.").waitFor();
    assert.equal(await dialog.getByText(/system error|No such file/).count(), 0, "no system error text");
    assert.equal(existsSync(join(repo, "docs")), false);
    await bench.screenshot("new-file-folder-missing");
    await dialog.getByRole("button", { name: "Cancel" }).click();

    // Another program makes the folder: the tree shows it without Refresh.
    mkdirSync(join(repo, "docs"));
    writeFileSync(join(repo, "docs/guide.md"), "# Guide\n");
    await tree.getByRole("treeitem", { name: /^docs/ }).waitFor({ timeout: 20000 });

    // Now the path goes in the folder that is there, and the new file is
    // untracked at once.
    await actions.getByRole("button", { name: "New file" }).click();
    await name.fill("docs/walk-new.md");
    await dialog.getByText("It goes in docs.").waitFor();
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(existsSync(join(repo, "docs/walk-new.md")), true);
    await tree.getByRole("treeitem", { name: "walk-new.md untracked" }).waitFor();
    await bench.screenshot("new-file-untracked");

    // A file deleted by another program leaves the tree without Refresh.
    rmSync(join(repo, "old.txt"));
    await tree.getByRole("treeitem", { name: /^old\.txt/ }).waitFor({ state: "detached", timeout: 20000 });
    await bench.screenshot("deleted-file-gone");
    assert.deepEqual(serious(await bench.accessible("files: tree after changes on disk")), []);
  });
});
