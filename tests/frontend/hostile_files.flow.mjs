// A repository made to attack whoever opens it, worked on in the Files tab as
// a person would: its links into .git and out of the workspace (typed into
// the New file dialog, met by a search, swapped in under an open file, carried
// inside a folder that is copied and trashed) and its names with direction
// overrides. Every refusal is said in the page's own words, and nothing
// outside the workspace or in its .git folder changes on disk.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, makeHostileRepo, withWorkbench } from "./support.mjs";

const SENTENCE = {
  en: {
    git: "Files inside the repository's .git folder cannot be opened or changed here.",
    outside: "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.",
    link: "This folder holds a link, and links are not copied: nothing was copied.",
  },
  zh: {
    git: "无法在这里打开或更改仓库 .git 文件夹中的文件。",
    outside: "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。",
  },
};
const NOT_HERE = "Not available here: the daemon does not offer this.";
const shown = (name) => name.replace(/\u202e/g, "<U+202E>");
// The same name read from markup, where the mark is a box of its own (a
// reader may set it apart by spaces).
const shownInText = (name) => new RegExp("^" + name.split("\u202e").map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join(" ?<U\\+202E> ?") + "$");

// Every entry below `dir` as it stands: kind, mode, link target or content's
// hash. `skip` leaves out names git itself rewrites (its index).
function snapshot(dir, skip = () => false, prefix = "") {
  const out = {};
  for (const name of readdirSync(dir).sort()) {
    const rel = prefix + name;
    if (skip(rel)) continue;
    const path = join(dir, name);
    const st = lstatSync(path);
    if (st.isSymbolicLink()) out[rel] = `link ${readlinkSync(path)}`;
    else if (st.isDirectory()) {
      out[rel] = `dir ${st.mode}`;
      Object.assign(out, snapshot(path, skip, rel + "/"));
    } else out[rel] = `file ${st.mode} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`;
  }
  return out;
}

test("every file action on a hostile repository is refused in the page's words, and nothing outside it or in .git changes", { timeout: 300000 }, async () => {
  await withWorkbench({ name: "hostile-files" }, async (bench) => {
    const { page } = bench;
    // Its own parent folder, so `up -> ..` leads to nothing but the repository and `outside`.
    const parent = join(bench.root, "hostile");
    mkdirSync(parent);
    const hostile = makeHostileRepo(parent);
    const repo = hostile.workspace;
    // A folder of the repository that carries a link into the hooks.
    symlinkSync("../.git/hooks", join(repo, hostile.oddFolder, "hooks"));
    // A folder of plain files, which a pull later turns into a link out.
    mkdirSync(join(repo, "docs"));
    writeFileSync(join(repo, "docs", "guide.txt"), "guide\n");
    const guarded = () => ({
      parent: readdirSync(parent).sort(),
      outside: snapshot(hostile.outside),
      git: snapshot(join(repo, ".git"), (rel) => rel === "index" || rel === "index.lock"),
    });
    const before = guarded();
    const hookNames = readdirSync(hostile.hooks).sort();
    assert.notEqual(hookNames.length, 0);

    await addWorkspace(page, repo, "repo");
    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "README.md" }).waitFor();

    // The listing leaves links out, so the tree offers none of them to open,
    // preview, copy or trash; the names with overrides are listed, marked.
    const listed = await tree.getByRole("treeitem").evaluateAll((items) => items.map((e) => e.getAttribute("aria-label") ?? ""));
    for (const link of Object.keys(hostile.links)) assert.equal(listed.some((n) => n === link || n.startsWith(link + " ")), false, `${link} is not listed`);
    assert.ok(listed.some((n) => n.startsWith(shown(hostile.oddFile))), listed.join(" | "));
    assert.ok(listed.some((n) => n.startsWith(shown(hostile.oddFolder))), listed.join(" | "));

    // What the daemon leaves to the window is there, disabled, saying why.
    const actions = page.getByRole("toolbar", { name: "File actions" });
    for (const name of ["New folder", "Rename", "Copy", "Paste"]) {
      const button = actions.getByRole("button", { name, exact: true });
      assert.equal(await button.isDisabled(), true, `${name} is disabled`);
      assert.equal(await button.getAttribute("aria-description"), NOT_HERE, `${name} says why`);
    }
    await page.getByText("new folders, renaming and pasting are the window's only", { exact: false }).waitFor();

    // A new file typed through each link: into the hooks, over .git's
    // config, out of the workspace, over a link's target, through a link to
    // nothing, and up past the root.
    const newFile = async (name, sentence, shot) => {
      await actions.getByRole("button", { name: "New file" }).click();
      const dialog = page.getByRole("dialog", { name: "New file" });
      await dialog.getByRole("textbox", { name: "Name" }).fill(name);
      await dialog.getByRole("button", { name: "Create" }).click();
      await dialog.getByRole("alert").filter({ hasText: sentence }).waitFor();
      assert.equal(await dialog.getByRole("alert").textContent(), sentence, `${name} refused in words`);
      if (shot) await bench.screenshot(shot);
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    };
    const typed = [
      ["tools/post-checkout", SENTENCE.en.git],
      ["gitdir/config", SENTENCE.en.git],
      ["gitdir/hooks/pre-commit", SENTENCE.en.git],
      ["outside/planted.txt", SENTENCE.en.outside],
      ["up/planted.txt", SENTENCE.en.outside],
      ["secret-link.txt", SENTENCE.en.outside],
      ["dangling", SENTENCE.en.outside],
      ["../planted.txt", SENTENCE.en.outside],
      [`${hostile.oddFolder}/hooks/post-merge`, SENTENCE.en.git],
    ];
    for (const [i, [name, sentence]] of typed.entries()) await newFile(name, sentence, i === 0 ? "new-file-into-hooks" : null);
    assert.deepEqual(readdirSync(hostile.hooks).sort(), hookNames);
    assert.deepEqual(guarded(), before);

    // A search reads the workspace's own files only: the scripts' mark is
    // found in them, the secret beside the workspace and the credential in
    // .git's config are not.
    const settings = await bench.rpc.call("get_app_settings");
    const key = String(settings.toggleGlobalSearchShortcut ?? "cmd+p")
      .split("+")
      .map((part) => ({ cmd: "Control", ctrl: "Control", cmdorctrl: "Control", control: "Control", shift: "Shift", alt: "Alt" })[part.trim().toLowerCase()] ?? part.trim().toUpperCase())
      .join("+");
    await page.keyboard.press(key);
    const search = page.getByRole("dialog", { name: "Search" });
    const query = search.getByRole("textbox", { name: "Search" });
    await query.fill(hostile.mark);
    await search.getByRole("option", { name: /^evil\.svg line / }).first().waitFor();
    for (const hidden of [hostile.secret, hostile.credential]) {
      await query.fill(hidden);
      await search.getByRole("status").filter({ hasText: "0 files, 0 matches in text" }).waitFor();
      assert.equal(await search.getByRole("option").count(), 0, `${hidden} is found nowhere`);
    }
    await bench.screenshot("search-finds-nothing-outside");
    await page.keyboard.press("Escape");
    await search.waitFor({ state: "detached" });

    // The file whose name an override would reorder opens and saves as any
    // file does, its name marked on its tab and its toolbar.
    const oddFile = join(repo, hostile.oddFile);
    await tree.getByRole("treeitem", { name: shown(hostile.oddFile), exact: true }).click();
    const editor = page.getByRole("textbox", { name: "Editor" });
    await editor.waitFor();
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: shownInText(hostile.oddFile) }).waitFor();
    await page.getByRole("toolbar", { name: shown(hostile.oddFile) }).waitFor();
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("saved");
    await page.getByRole("button", { name: "Save" }).click();
    await page.waitForFunction(() => !document.querySelector('[aria-label="unsaved changes"]'));
    assert.equal(readFileSync(oddFile, "utf8"), "notes\nsaved");
    await bench.screenshot("odd-name-saved");

    // The open file turns into a link out of the workspace under the editor
    // (a pull could bring one): the next save is refused and the secret stays.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" again");
    rmSync(oddFile);
    symlinkSync("outside/secret.txt", oddFile);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("region", { name: "Editor", exact: true }).getByRole("alert").filter({ hasText: SENTENCE.en.outside }).first().waitFor();
    await bench.screenshot("save-over-link-refused");
    assert.equal(readlinkSync(oddFile), "outside/secret.txt");
    assert.deepEqual(guarded(), before);

    // The same when the open file's folder becomes a link out of the
    // workspace: no file appears beside the secret.
    await tree.getByRole("treeitem", { name: "docs" }).click();
    await tree.getByRole("treeitem", { name: "guide.txt" }).click();
    await page.getByRole("toolbar", { name: "guide.txt" }).waitFor();
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("changed");
    rmSync(join(repo, "docs"), { recursive: true });
    symlinkSync(hostile.outside, join(repo, "docs"));
    // The file is gone from where the page reads it: saving asks to make it
    // again, and making it is refused.
    await page.getByRole("alert").filter({ hasText: "guide.txt was deleted on disk." }).waitFor();
    await page.getByRole("button", { name: "Save" }).click();
    const recreate = page.getByRole("dialog", { name: "Make the deleted file again?" });
    await recreate.getByRole("button", { name: "Make it again" }).click();
    await recreate.getByRole("alert").filter({ hasText: SENTENCE.en.outside }).waitFor();
    await bench.screenshot("save-into-folder-link-refused");
    await recreate.getByRole("button", { name: "Cancel" }).click();
    await recreate.waitFor({ state: "detached" });
    assert.equal(existsSync(join(hostile.outside, "guide.txt")), false);
    assert.deepEqual(guarded(), before);

    // A folder that carries a link is not copied, and no half-made copy is left.
    // Named, then its git state (the link in it is new).
    const folderRow = tree.getByRole("treeitem", { name: new RegExp("^" + shown(hostile.oddFolder).replace(/[.+]/g, "\\$&") + "( |$)") });
    await folderRow.click();
    const repoBefore = readdirSync(repo).sort();
    await actions.getByRole("button", { name: "Duplicate" }).click();
    await page.getByRole("region", { name: "Files", exact: true }).getByRole("alert").filter({ hasText: SENTENCE.en.link }).waitFor();
    await bench.screenshot("duplicate-refused");
    assert.deepEqual(readdirSync(repo).sort(), repoBefore);

    // Trashed, the folder goes with its link, which stays a link: the hooks
    // it pointed at are all still there. The question names it marked.
    await actions.getByRole("button", { name: "Move to trash" }).click();
    const trash = page.getByRole("dialog", { name: "Move to trash" });
    await trash.getByText(`Move ${shown(hostile.oddFolder)} to the trash?`, { exact: true }).waitFor();
    await bench.screenshot("trash-asks-marked");
    await trash.getByRole("button", { name: "Move to trash" }).click();
    await folderRow.waitFor({ state: "detached" });
    // The refused copy's words went with the next action.
    assert.equal(await page.getByRole("region", { name: "Files", exact: true }).getByRole("alert").count(), 0);
    assert.equal(existsSync(join(repo, hostile.oddFolder)), false);
    assert.deepEqual(readdirSync(hostile.hooks).sort(), hookNames);
    assert.deepEqual(guarded(), before);

    // The same refusals in Chinese.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    const zhActions = page.getByRole("toolbar", { name: "文件操作" });
    for (const [name, sentence] of [["tools/post-checkout", SENTENCE.zh.git], ["outside/planted.txt", SENTENCE.zh.outside]]) {
      await zhActions.getByRole("button", { name: "新建文件", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "新建文件" });
      await dialog.getByRole("textbox").fill(name);
      await dialog.getByRole("button", { name: "创建" }).click();
      await dialog.getByRole("alert").filter({ hasText: sentence }).waitFor();
      await bench.screenshot(`zh-${name.split("/")[0]}-refused`);
      await dialog.getByRole("button", { name: "取消" }).click();
      await dialog.waitFor({ state: "detached" });
    }

    assert.deepEqual(readdirSync(hostile.hooks).sort(), hookNames);
    assert.deepEqual(guarded(), before);
    for (const planted of [join(parent, "planted.txt"), join(hostile.outside, "planted.txt"), join(hostile.hooks, "post-checkout"), join(repo, "missing")]) assert.equal(existsSync(planted), false, planted);
    assert.deepEqual(bench.errors, []);
  });
});
