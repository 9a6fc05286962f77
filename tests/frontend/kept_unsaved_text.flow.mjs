// Text typed in the editor and not saved comes back after a reload, marked
// unsaved, and Save writes it; a file changed on disk while the page was away
// keeps both sides and says so, in English and in Chinese; text too large to
// keep is said to be so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, checkAccessibility, keptBecomes, makeRepo, withWorkbench } from "./support.mjs";

const ready = (page) => page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });

const editorHolds = (page, text) => page.waitForFunction((t) => document.querySelector('.editor-body [aria-label="Editor"]')?.textContent?.includes(t), text);

test("unsaved text in the editor survives a reload, and a change on disk meanwhile is said", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "kept-unsaved-text" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "alpha");
    mkdirSync(join(repo, "src"), { recursive: true });
    writeFileSync(join(repo, "src/app.js"), "export const answer = 41;\n");
    writeFileSync(join(repo, "notes.txt"), "first line\n");
    await addWorkspace(page, repo, "alpha");
    const ws = (await bench.rpc.call("list_workspaces")).find((w) => w.name === "alpha").id;

    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    const openFiles = page.getByRole("tablist", { name: "Open files" });
    const editor = page.getByRole("textbox", { name: "Editor" });
    const unsavedMark = (name) => openFiles.getByRole("tab", { name }).getByLabel("unsaved changes");

    // Typed, not saved, reloaded: the text and its mark are back.
    await tree.getByRole("treeitem", { name: "src" }).click();
    await tree.getByRole("treeitem", { name: "app.js" }).click();
    await editorHolds(page, "answer = 41");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// typed before the reload");
    await unsavedMark("app.js").waitFor();
    await keptBecomes(bench, "unsavedFiles", (t) => t[ws]?.["src/app.js"]?.text?.includes("typed before the reload"), "the typed text");
    await page.reload();
    await ready(page);
    await unsavedMark("app.js").waitFor({ timeout: 30000 });
    await editorHolds(page, "typed before the reload");
    assert.equal(readFileSync(join(repo, "src/app.js"), "utf8"), "export const answer = 41;\n");
    await bench.screenshot("unsaved-after-reload");
    await checkAccessibility(page, "unsaved text after a reload");

    // Save writes it; the kept text goes.
    await page.getByRole("button", { name: "Save" }).click();
    await unsavedMark("app.js").waitFor({ state: "detached" });
    assert.equal(readFileSync(join(repo, "src/app.js"), "utf8"), "export const answer = 41;\n// typed before the reload");
    await keptBecomes(bench, "unsavedFiles", (t) => !t[ws]?.["src/app.js"], "no text once saved");

    // Too much unsaved text to keep: said beside the file, until it is saved.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText(`\n${"x".repeat(999)}`.repeat(300));
    const tooLarge = page.getByRole("status").filter({ hasText: "The unsaved text of app.js is too large to keep over a reload: save it so that it is not lost." });
    await tooLarge.waitFor();
    await bench.screenshot("too-large-to-keep");
    await checkAccessibility(page, "unsaved text too large to keep");
    await page.getByRole("button", { name: "Save" }).click();
    await tooLarge.waitFor({ state: "detached" });
    await unsavedMark("app.js").waitFor({ state: "detached" });

    // Typed again, and the file changed on disk while the page was away:
    // the typed text is shown unsaved, the disk's is one Compare away.
    await tree.getByRole("treeitem", { name: "notes.txt" }).click();
    await editorHolds(page, "first line");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("mine");
    await keptBecomes(bench, "unsavedFiles", (t) => t[ws]?.["notes.txt"]?.text === "first line\nmine", "the second text");
    const address = page.url();
    await page.goto("about:blank");
    writeFileSync(join(repo, "notes.txt"), "first line\ntheirs\n");
    await page.goto(address);
    await ready(page);
    const notice = page.getByRole("alert").filter({ hasText: "notes.txt changed on disk since your unsaved text was kept before the reload." });
    await notice.waitFor({ timeout: 30000 });
    await unsavedMark("notes.txt").waitFor();
    await editorHolds(page, "mine");
    await notice.getByRole("button", { name: "Compare" }).click();
    await page.getByRole("textbox", { name: "On disk" }).waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="On disk"]')?.textContent?.includes("theirs"));
    // Each side is named on screen too, not to a screen reader alone.
    for (const side of ["On disk", "Yours"]) assert.ok(await page.getByText(side, { exact: true }).isVisible(), `${side} is named on screen`);
    await bench.screenshot("kept-over-a-change");
    await checkAccessibility(page, "kept text over a change on disk");
    await notice.getByRole("button", { name: "Hide comparison" }).click();

    // The same page in Chinese says it in Chinese; keeping the typed text
    // and saving writes it over the disk's.
    await bench.rpc.call("client_store_patch", { store: "app", patch: { language: "zh" } });
    await page.reload();
    await ready(page);
    const zhNotice = page.getByRole("alert").filter({ hasText: "在重新载入前保留你未保存的文本之后，notes.txt 已在磁盘上被修改。" });
    await zhNotice.waitFor({ timeout: 30000 });
    await bench.screenshot("kept-over-a-change-zh");
    await checkAccessibility(page, "kept text over a change on disk, in Chinese");
    await zhNotice.getByRole("button", { name: "保留我的" }).click();
    await zhNotice.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.waitForFunction(() => !document.querySelector('[aria-label="有未保存的修改"]'));
    assert.equal(readFileSync(join(repo, "notes.txt"), "utf8"), "first line\nmine");
    await keptBecomes(bench, "unsavedFiles", (t) => !t[ws]?.["notes.txt"], "no text once saved in Chinese");
    assert.deepEqual(bench.errors, []);
  });
});
