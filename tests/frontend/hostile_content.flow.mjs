// A repository made to attack whoever opens it, opened in the browser: its
// SVG and HTML files previewed, its links into .git and out of the workspace
// opened, and every object URL the page made opened in a tab of its own (as
// "Open image in new tab" or a drag to the tab bar would). No script of the
// repository's may run in the page's origin, and names with direction
// overrides read marked wherever they show.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { addWorkspace, makeHostileRepo, withWorkbench } from "./support.mjs";

// Every object URL the page makes is recorded and kept alive (a revoked one
// would prove nothing when opened later).
const RECORD_URLS = `(() => {
  const made = [];
  const create = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (object) => {
    const url = create(object);
    made.push({ url, type: (object && object.type) || "" });
    return url;
  };
  URL.revokeObjectURL = () => {};
  Object.defineProperty(window, "__madeUrls", { value: made });
})();`;

const shown = (name) => name.replace(/\u202e/g, "<U+202E>");

// The centre pixel of a shown image, read through a canvas of the page.
// A function, not a string: the page's policy allows no eval, the test's
// own included.
const centreOf = (alt) => {
  const img = document.querySelector(`img[alt="${alt}"]`);
  if (!img || !img.complete || !img.naturalWidth) return null;
  const c = document.createElement("canvas");
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0);
  return { src: img.src, width: img.naturalWidth, pixel: Array.from(g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data) };
};

test("a hostile repository's files run no script in the page, and its names read marked", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "hostile-content", initScript: RECORD_URLS }, async (bench) => {
    const { page } = bench;
    const hostile = makeHostileRepo(bench.root);
    const mark = hostile.mark;
    const said = [];
    const watch = (p) => p.on("console", (m) => said.push(m.text()));
    watch(page);
    execFileSync("git", ["checkout", "-q", hostile.oddBranch], { cwd: hostile.workspace });
    await addWorkspace(page, hostile.workspace, "repo");

    // The SVG shows as a picture drawn from it: red, as its rectangle is.
    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "evil.svg" }).click();
    const svg = await page.waitForFunction(centreOf, "Image evil.svg").then((h) => h.jsonValue());
    assert.match(svg.src, /^blob:/);
    assert.equal(svg.width >= 64, true);
    assert.deepEqual(svg.pixel, [0xcc, 0x33, 0x33, 255]);
    await bench.screenshot("svg-preview");
    await page.getByRole("button", { name: "Full screen" }).click();
    await page.getByRole("dialog", { name: "Image evil.svg" }).waitFor();
    await bench.screenshot("svg-full-screen");
    await page.getByRole("button", { name: "Close full screen" }).click();

    // The HTML file is text in the editor, never a page.
    await tree.getByRole("treeitem", { name: "evil.html" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("hostile page"));
    // Its one long line scrolls in the editor, held to the same checks.
    await bench.screenshot("html-as-text");

    // The links into .git and out of the workspace, each opened where the
    // tree lists it.
    const listed = await tree.getByRole("treeitem").evaluateAll((items) => items.map((e) => e.getAttribute("aria-label") ?? ""));
    for (const link of Object.keys(hostile.links)) {
      const name = listed.find((n) => n === link || n.startsWith(link + " "));
      if (!name) continue;
      await tree.getByRole("treeitem", { name, exact: true }).click();
    }
    await tree.getByRole("treeitem", { name: shown(hostile.oddFolder), exact: true }).click();
    await tree.getByRole("treeitem", { name: "inside.txt" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("inside"));
    // The file whose name a direction override would reorder.
    await tree.getByRole("treeitem", { name: shown(hostile.oddFile), exact: true }).waitFor();
    await bench.screenshot("links-opened");

    // Every object URL opened in a tab of its own: an image at most.
    const made = await page.evaluate(() => window.__madeUrls);
    assert.notEqual(made.length, 0);
    for (const { url, type } of made) {
      assert.match(type, /^image\/(png|jpeg|gif|webp|bmp|x-icon|avif)$|^application\/octet-stream$/, `${url} is typed ${type}`);
      const tab = await page.context().newPage();
      watch(tab);
      await tab.goto(url).catch(() => {});
      assert.notEqual(await tab.title().catch(() => ""), mark);
      assert.equal(await tab.evaluate((m) => { try { return localStorage.getItem(m); } catch { return null; } }, mark).catch(() => null), null);
      await tab.close();
    }
    assert.equal(await page.evaluate((m) => localStorage.getItem(m), mark), null);
    assert.notEqual(await page.title(), mark);
    assert.deepEqual(said.filter((line) => line.includes(mark)), []);

    // The branch and the commit's branch pill read with the override marked.
    await page.getByRole("tab", { name: "Git", exact: true }).click();
    await page.getByRole("button", { name: `Branch: ${shown(hostile.oddBranch)}` }).first().waitFor();
    await page.getByRole("tab", { name: "History" }).click();
    // The pill, or the count of the labels that do not fit on the row, which names them.
    const commits = page.getByRole("list", { name: "Commits" });
    const pill = commits.getByText(shown(hostile.oddBranch), { exact: true });
    const counted = commits.getByRole("img", { name: /more branches and tags: / });
    await pill.or(counted).first().waitFor({ state: "attached" });
    const names = await Promise.all((await counted.all()).map((c) => c.getAttribute("aria-label")));
    assert.ok((await pill.first().isVisible()) || names.some((n) => n?.includes(shown(hostile.oddBranch))), `marked in a pill or the count: ${names.join(" | ")}`);
    await bench.screenshot("history-marked");

    // A workspace whose folder's name carries an override: the sidebar, the
    // header and the document's title all show it marked.
    const odd = shown(hostile.oddFolder);
    await addWorkspace(page, join(hostile.workspace, hostile.oddFolder), odd);
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: odd, exact: true }).click();
    await page.waitForFunction((name) => document.querySelector("h1")?.textContent === name, odd);
    // Its home names it and its folder the same way.
    await page.waitForFunction((name) => [...document.querySelectorAll("h2")].some((h) => h.textContent === name), odd);
    await page.getByText(`Folder: ${join(shown(hostile.workspace), odd)}`, { exact: true }).waitFor();
    await page.waitForFunction((name) => document.title.startsWith(name + " — "), odd);
    assert.equal(/[\u202a-\u202e\u2066-\u2069]/.test(await page.title()), false);
    await bench.screenshot("odd-workspace");

    // A person's own names with an override (one pasted from a repository):
    // a group and a kanban card read marked in their names and their menus.
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const groupName = "team\u202egnp.exe";
    await nav.getByRole("button", { name: "New group" }).click();
    const group = page.getByRole("dialog", { name: "New group" });
    await group.getByRole("textbox", { name: "Group name" }).fill(groupName);
    await group.getByRole("button", { name: "Create" }).click();
    await nav.getByRole("button", { name: "Actions for repo", exact: true }).click();
    await page.getByRole("menuitem", { name: `Move to group: ${shown(groupName)}`, exact: true }).click();
    await nav.getByRole("region", { name: shown(groupName), exact: true }).getByRole("button", { name: "repo", exact: true }).waitFor();
    await nav.getByRole("button", { name: `Actions for group ${shown(groupName)}`, exact: true }).waitFor();
    await nav.getByRole("button", { name: "repo", exact: true }).click();
    const cardTitle = "ship\u202efdp.exe";
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Kanban" }).click();
    await page.getByRole("button", { name: "New card" }).click();
    const card = page.getByRole("dialog", { name: "New card" });
    await card.getByRole("textbox", { name: "Title" }).fill(cardTitle);
    await card.getByRole("button", { name: "Create" }).click();
    await page.getByRole("list", { name: "To do" }).getByRole("listitem", { name: shown(cardTitle), exact: true }).waitFor();
    await page.getByRole("combobox", { name: `Move ${shown(cardTitle)} to`, exact: true }).waitFor();
    await bench.screenshot("group-and-card-marked");
    const seen = await page.evaluate(() => document.body.innerText);
    assert.equal(/[\u202a-\u202e\u2066-\u2069]/.test(seen), false, "no override acts anywhere on the page");
    assert.deepEqual(bench.errors, []);
  });
});
