// Files in the browser against the real daemon: the tree, a file opened in
// the editor, a change made on disk while it is open reported and reloaded,
// and the changes the daemon does not offer shown as not available.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, makeRepo, withWorkbench } from "./support.mjs";

// A one-page PDF showing `text`, with a correct cross-reference table.
function onePagePdf(text) {
  const stream = `BT /F1 28 Tf 20 90 Td (${text}) Tj ET`;
  const objects = [
    "<</Type/Catalog/Pages 2 0 R>>",
    "<</Type/Pages/Kids[3 0 R]/Count 1>>",
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>",
    `<</Length ${stream.length}>>stream\n${stream}\nendstream`,
    "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
  ];
  let pdf = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj${object}endobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer<</Size ${objects.length + 1}/Root 1 0 R>>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

test("a person browses and reads files, and sees a change made on disk", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "files" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "alpha");
    mkdirSync(join(repo, "src/lib"), { recursive: true });
    writeFileSync(join(repo, "src/app.js"), "export const answer = 41;\n");
    mkdirSync(join(repo, "openspec/specs/auth"), { recursive: true });
    mkdirSync(join(repo, "openspec/changes"), { recursive: true });
    writeFileSync(join(repo, "openspec/specs/auth/spec.md"), "# Auth\n\nUsers sign in.\n");
    writeFileSync(join(repo, "src/lib/util.js"), "export function add(a, b) {\n  return a + b;\n}\n");
    writeFileSync(join(repo, "shot.png"), Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==", "base64"));
    writeFileSync(join(repo, "doc.pdf"), onePagePdf("Hello PDF"));
    // One line far wider than the editor: its scroller must be reachable by keyboard.
    writeFileSync(join(repo, "wide.txt"), "wide ".repeat(600) + "end\n");
    await addWorkspace(page, repo, "alpha");

    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "README.md" }).waitFor();
    await bench.screenshot("tree");

    // Folders open on demand; the untracked file carries git's mark.
    await tree.getByRole("treeitem", { name: "src" }).click();
    await tree.getByRole("treeitem", { name: "lib" }).click();
    await tree.getByRole("treeitem", { name: "util.js" }).waitFor();
    // A file dragged out of the tree names its workspace and its path there.
    const dragged = await tree.getByRole("treeitem", { name: "util.js" }).evaluate((el) => {
      const data = new DataTransfer();
      el.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
      return { tolvex: data.getData("application/x-tolvex-path"), text: data.getData("text/plain") };
    });
    const workspaces = await bench.rpc.call("list_workspaces");
    const alpha = workspaces.find((w) => w.name === "alpha");
    assert.deepEqual(JSON.parse(dragged.tolvex), { workspaceId: alpha.id, path: "src/lib/util.js" });
    assert.equal(dragged.text, "src/lib/util.js");
    // The address names the workspace and its tab: the back button returns
    // there, and the address opened again (a bookmark) shows the same tab.
    const filesAddress = `${bench.origin}/app/w/${encodeURIComponent(alpha.id)}/files`;
    assert.equal(page.url(), filesAddress);
    await page.getByRole("tab", { name: "Git", exact: true }).click();
    await page.waitForURL(`${bench.origin}/app/w/${encodeURIComponent(alpha.id)}/git`);
    await page.goBack();
    await page.waitForURL(filesAddress);
    await page.locator('[role="tab"][aria-selected="true"]', { hasText: "Files" }).first().waitFor();
    const bookmark = await page.context().newPage();
    await bookmark.goto(filesAddress);
    await bookmark.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "README.md" }).waitFor();
    await bookmark.close();
    await tree.getByRole("treeitem", { name: "app.js" }).click();
    const editor = page.getByRole("textbox", { name: "Editor" });
    await editor.waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("answer = 41"));
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: "app.js" }).waitFor();
    await bench.screenshot("opened");

    // A long line scrolls sideways in the editor, and the scroller passes axe
    // (its content is what the keyboard reaches and scrolls).
    await tree.getByRole("treeitem", { name: "wide.txt" }).click();
    await page.waitForFunction(() => {
      const scroller = document.querySelector('.editor-body [aria-label="Editor"]')?.closest(".cm-scroller");
      return !!scroller && scroller.scrollWidth > scroller.clientWidth && scroller.textContent.includes("wide wide");
    });
    await bench.screenshot("long-line");
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: "app.js" }).click();

    // A file edited and saved in the browser reaches the disk.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// from the browser");
    await page.getByRole("button", { name: "Save" }).click();
    // The mark goes once the daemon has answered the write.
    await page.waitForFunction(() => !document.querySelector('[aria-label="unsaved changes"]'));
    assert.match(readFileSync(join(repo, "src/app.js"), "utf8"), /answer = 41;\n\/\/ from the browser$/);
    // A change made on disk since the last look is never saved over unasked,
    // even before the page's next look at the disk.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" again");
    writeFileSync(join(repo, "src/app.js"), "export const answer = 40;\n");
    await page.getByRole("button", { name: "Save" }).click();
    const overwrite = page.getByRole("dialog", { name: "Overwrite the change on disk?" });
    await overwrite.waitFor();
    assert.equal(readFileSync(join(repo, "src/app.js"), "utf8"), "export const answer = 40;\n");
    await bench.screenshot("save-asks");
    await overwrite.getByRole("button", { name: "Overwrite" }).click();
    await overwrite.waitFor({ state: "detached" });
    await page.waitForFunction(() => !document.querySelector('[aria-label="unsaved changes"]'));
    assert.match(readFileSync(join(repo, "src/app.js"), "utf8"), /from the browser again$/);
    await page.getByText("new folders, renaming and pasting are the window's only", { exact: false }).waitFor();

    // An agent writes the open file: the page reports it and reloads on request.
    writeFileSync(join(repo, "src/app.js"), "export const answer = 42;\n");
    const notice = page.getByRole("alert").filter({ hasText: "app.js changed on disk." });
    await notice.waitFor();
    await bench.screenshot("changed-on-disk");
    await notice.getByRole("button", { name: "Compare" }).click();
    await page.getByRole("textbox", { name: "On disk" }).waitFor();
    await bench.screenshot("compare");
    await notice.getByRole("button", { name: "Reload" }).click();
    await notice.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("answer = 42"));

    // The open file deleted on disk: the page says so, and Save asks before
    // making it again.
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// kept");
    rmSync(join(repo, "src/app.js"));
    const gone = page.getByRole("alert").filter({ hasText: "app.js was deleted on disk." });
    await gone.waitFor();
    await page.getByRole("button", { name: "Save" }).click();
    const recreate = page.getByRole("dialog", { name: "Make the deleted file again?" });
    await recreate.waitFor();
    assert.equal(existsSync(join(repo, "src/app.js")), false);
    await bench.screenshot("deleted-on-disk");
    await recreate.getByRole("button", { name: "Cancel" }).click();
    await recreate.waitFor({ state: "detached" });
    assert.equal(existsSync(join(repo, "src/app.js")), false);
    await page.getByRole("button", { name: "Save" }).click();
    await recreate.getByRole("button", { name: "Make it again" }).click();
    await gone.waitFor({ state: "detached" });
    assert.match(readFileSync(join(repo, "src/app.js"), "utf8"), /answer = 42;\n\/\/ kept$/);

    // A second file in its own tab; markdown shows rendered.
    await tree.getByRole("treeitem", { name: "README.md" }).click();
    await page.getByRole("article", { name: "Markdown preview" }).getByRole("heading", { name: "alpha" }).waitFor();
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: "README.md" }).waitFor();
    await bench.screenshot("markdown");

    // The search palette, by its key: a file found by a fuzzy name opens in
    // the editor, and a text found in the files opens where it stands.
    const settings = await bench.rpc.call("get_app_settings");
    const names = { cmd: "Control", ctrl: "Control", cmdorctrl: "Control", control: "Control", shift: "Shift", alt: "Alt", option: "Alt", meta: "Meta" };
    const key = String(settings.toggleGlobalSearchShortcut ?? "cmd+p")
      .split("+")
      .map((part) => names[part.trim().toLowerCase()] ?? (part.trim().length === 1 ? part.trim().toUpperCase() : part.trim()))
      .join("+");
    await page.keyboard.press(key);
    const search = page.getByRole("dialog", { name: "Search" });
    await search.getByRole("textbox", { name: "Search" }).fill("lbutl");
    await search.getByRole("option", { name: "src/lib/util.js" }).waitFor();
    await bench.screenshot("search");
    // Text in the files, found by the daemon: the match opens at its line.
    await search.getByRole("textbox", { name: "Search" }).fill("return a + b");
    await search.getByRole("status").filter({ hasText: "1 files, 1 matches in text" }).waitFor();
    await search.getByRole("option", { name: "src/lib/util.js line 2" }).waitFor();
    await bench.screenshot("text-search");
    await search.getByRole("textbox", { name: "Search" }).fill("lbutl");
    await search.getByRole("option", { name: "src/lib/util.js" }).waitFor();
    await search.getByRole("textbox", { name: "Search" }).press("Enter");
    await search.waitFor({ state: "detached" });
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: "util.js" }).waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("return a + b"));

    // Previews through the web service: an image and a PDF's page drawn.
    await tree.getByRole("treeitem", { name: "shot.png" }).click();
    await page.waitForFunction(() => document.querySelector('img[alt="Image shot.png"]')?.complete && document.querySelector('img[alt="Image shot.png"]').naturalWidth === 1);
    await tree.getByRole("treeitem", { name: "doc.pdf" }).click();
    await page.waitForFunction(() => {
      const c = document.querySelector('[role=document][aria-label="doc.pdf"] canvas');
      if (!c || !c.width) return false;
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 128) return true;
      return false;
    });
    await bench.screenshot("pdf-preview");

    // New file, duplicate and trash (asked first) through the daemon.
    const actions = page.getByRole("toolbar", { name: "File actions" });
    await tree.getByRole("treeitem", { name: "src" }).click();
    await actions.getByRole("button", { name: "New file" }).click();
    await page.getByRole("dialog", { name: "New file" }).getByRole("textbox", { name: "Name" }).fill("notes.txt");
    await page.getByRole("dialog", { name: "New file" }).getByRole("button", { name: "Create" }).click();
    await tree.getByRole("treeitem", { name: "notes.txt" }).click();
    assert.equal(readFileSync(join(repo, "src/notes.txt"), "utf8"), "");
    await actions.getByRole("button", { name: "Duplicate" }).click();
    await tree.getByRole("treeitem", { name: "notes copy.txt" }).click();
    assert.equal(existsSync(join(repo, "src/notes copy.txt")), true);
    await actions.getByRole("button", { name: "Move to trash" }).click();
    const trash = page.getByRole("dialog", { name: "Move to trash" });
    await trash.waitFor();
    assert.equal(existsSync(join(repo, "src/notes copy.txt")), true, "nothing moves before the answer");
    await trash.getByRole("button", { name: "Move to trash" }).click();
    await tree.getByRole("treeitem", { name: "notes copy.txt" }).waitFor({ state: "detached" });
    assert.equal(existsSync(join(repo, "src/notes copy.txt")), false);
    assert.equal(existsSync(join(repo, "src/notes.txt")), true);
    // The trashed file, open in the editor, closes with it: nothing is left
    // open saying it was deleted on disk.
    const openFiles = page.getByRole("tablist", { name: "Open files" });
    await openFiles.getByRole("tab", { name: "notes copy.txt" }).waitFor({ state: "detached" });
    await openFiles.getByRole("tab", { name: "notes.txt", exact: true }).waitFor();
    assert.equal(await page.getByText("deleted on disk", { exact: false }).count(), 0, "the trashed file is said deleted on disk");
    await bench.screenshot("after-operations");

    // The spec hub: the workspace's spec folder, a file edited and saved.
    await page.getByRole("toolbar", { name: "Files views" }).getByRole("button", { name: "Spec hub" }).click();
    const specs = page.getByRole("tree", { name: "Spec files" });
    await specs.getByRole("treeitem", { name: "spec.md" }).click();
    const specEditor = page.getByRole("region", { name: "Spec hub" }).getByRole("textbox", { name: "Editor" });
    await page.waitForFunction(() => document.querySelector('.spec-editor [aria-label="Editor"]')?.textContent?.includes("Users sign in."));
    await specEditor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Users sign out.");
    await page.getByRole("region", { name: "Spec hub" }).getByRole("button", { name: "Save" }).click();
    await page.waitForFunction(() => !document.querySelector('.spec-editor [aria-label="unsaved changes"]'));
    assert.match(readFileSync(join(repo, "openspec/specs/auth/spec.md"), "utf8"), /Users sign in\.\n\nUsers sign out\.|Users sign out\./);
    await bench.screenshot("spec-hub");
    await page.getByRole("toolbar", { name: "Files views" }).getByRole("button", { name: "Files" }).click();

    // The same tree as a panel beside another tab: a file chosen there opens
    // in the Files tab.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "Toggle files panel" }).click();
    const panel = page.getByRole("complementary", { name: "Files panel" });
    await panel.getByRole("tree", { name: "Workspace files" }).getByRole("treeitem", { name: "app.js" }).click();
    await page.locator('[role="tab"][aria-selected="true"]', { hasText: "Files" }).first().waitFor();
    await page.getByRole("tablist", { name: "Open files" }).locator('[role="tab"][aria-selected="true"]', { hasText: "app.js" }).waitFor();
    await bench.screenshot("files-panel");
    // The tab's tree and the panel's are landmarks with names of their own.
    assert.deepEqual((await bench.accessible("files: files panel, landmarks")).filter((v) => v.id === "landmark-unique"), []);
    await page.getByRole("button", { name: "Toggle files panel" }).click();
    await panel.waitFor({ state: "detached" });

    // Terminals and the run console are the window's only.
    await page.getByRole("tab", { name: "Terminal" }).click();
    await page.getByText("Terminals are not available here: the daemon does not offer them.").waitFor();
    assert.equal(await page.getByRole("button", { name: "New terminal" }).isDisabled(), true);
    await page.getByRole("tab", { name: "Run console" }).click();
    await page.getByText("The run console is not available here: the daemon does not offer it.").waitFor();
    await bench.screenshot("terminal-not-available");

    // Chinese throughout the tab.
    await page.getByRole("tab", { name: "Files" }).click();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await page.getByRole("toolbar", { name: "文件操作" }).getByRole("button", { name: "刷新" }).waitFor();
    await page.getByRole("tree", { name: "文件" }).getByRole("treeitem", { name: "README.md" }).waitFor();
    await bench.screenshot("chinese");

    // Narrow screen, dark theme.
    await page.setViewportSize({ width: 390, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await bench.screenshot("narrow-dark");
    // Made narrow, the page put its sidebar away; the files panel on a
    // phone's width lies over the page.
    await page.getByRole("navigation", { name: "工作区" }).waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "切换文件面板" }).click();
    await page.getByRole("complementary", { name: "文件面板" }).getByRole("tree", { name: "工作区文件" }).getByRole("treeitem", { name: "README.md" }).waitFor();
    await bench.screenshot("narrow-files-panel");
    // Choosing a file there puts the panel away and shows the file.
    await page.getByRole("complementary", { name: "文件面板" }).getByRole("treeitem", { name: "README.md" }).click();
    await page.getByRole("complementary", { name: "文件面板" }).waitFor({ state: "detached" });
    await page.getByRole("tablist", { name: "打开的文件" }).locator('[role="tab"][aria-selected="true"]', { hasText: "README.md" }).waitFor();
    assert.deepEqual(bench.errors, []);
  });
});
