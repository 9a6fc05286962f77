// Two people on one daemon change the same list and the same workspace at
// the same moment, from pages opened before either change: both press "New
// group", one renames a workspace while the other moves it into a group, and
// every change is kept and shown in both pages. A page whose layout cannot
// be saved (a lock left by a program that ended) says so and saves it once
// the lock is taken over.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, becomes, keptBecomes, makeRepo, valueBecomes, withWorkbench } from "./support.mjs";

const ready = (page) => page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
const groups = [
  { id: "group-a", name: "Alpha group" },
  { id: "group-b", name: "Beta group" },
];

async function secondPage(bench) {
  const page = await bench.page.context().newPage();
  await page.goto(`${bench.origin}/app?token=${encodeURIComponent(bench.token)}`);
  await ready(page);
  return page;
}

test("two pages changing one list and one workspace at the same moment both keep their changes", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "settings-two-pages", settings: { workspaceGroups: groups } }, async (bench) => {
    const a = bench.page;
    const repo = makeRepo(bench.root, "proj");
    await addWorkspace(a, repo, "proj");
    const b = await secondPage(bench);
    const navA = a.getByRole("navigation", { name: "Workspaces" });
    const navB = b.getByRole("navigation", { name: "Workspaces" });
    await navB.getByRole("button", { name: "proj", exact: true }).waitFor();

    // Both fill in a new group, then press Create together.
    const fillGroup = async (page, nav, name) => {
      await nav.getByRole("button", { name: "New group" }).click();
      const dialog = page.getByRole("dialog", { name: "New group" });
      await dialog.getByRole("textbox", { name: "Group name" }).fill(name);
      return dialog.getByRole("button", { name: "Create" });
    };
    const createA = await fillGroup(a, navA, "Gamma group");
    const createB = await fillGroup(b, navB, "Delta group");
    await Promise.all([createA.click(), createB.click()]);
    const names = ["Alpha group", "Beta group", "Gamma group", "Delta group"];
    for (const nav of [navA, navB]) for (const name of names) await nav.getByRole("region", { name }).waitFor();
    const held = await bench.rpc.call("get_app_settings");
    assert.deepEqual(held.workspaceGroups.map((g) => g.name).sort(), [...names].sort(), "no page's new group is lost");
    await bench.screenshot("both-groups");

    // One renames the workspace while the other moves it into a group.
    await navA.getByRole("button", { name: "Actions for proj" }).click();
    await a.getByRole("menuitem", { name: "Rename" }).click();
    const rename = a.getByRole("dialog", { name: "Rename workspace" });
    await rename.getByRole("textbox", { name: "Name" }).fill("Renamed proj");
    await navB.getByRole("button", { name: "Actions for proj" }).click();
    const move = b.getByRole("menuitem", { name: "Move to group: Beta group" });
    await move.waitFor();
    await Promise.all([rename.getByRole("button", { name: "Save" }).click(), move.click()]);
    // Each page shows both, without a reload; so does the daemon.
    for (const nav of [navA, navB])
      await nav.getByRole("region", { name: "Beta group" }).getByRole("button", { name: "Renamed proj", exact: true }).waitFor();
    const [ws] = await bench.rpc.call("list_workspaces");
    assert.equal(ws.settings.projectAlias, "Renamed proj", "the name stays");
    assert.equal(ws.settings.groupId, "group-b", "the group stays");
    await bench.screenshot("renamed-and-moved");
    await bench.accessible("sidebar after two pages' changes");
    await b.close();
    assert.deepEqual(bench.errors, []);
  });
});

// Settings → Prompts and skills in a page opened on the daemon.
async function openSkillFolders(page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Prompts and skills", exact: true }).click();
  const form = dialog.getByRole("form", { name: "Your own skill folders" });
  return { dialog, form, box: form.getByRole("textbox", { name: "Your own skill folders" }) };
}

test("two pages each adding a skill folder, one after hearing the other's, keep both", { timeout: 240000 }, async () => {
  const folders = (root) => ["kept", "from-a", "from-b"].map((name) => join(root, "skills", name));
  await withWorkbench(
    {
      name: "settings-two-pages-lists",
      settings: { theme: "light" },
      prepare: ({ root }) => {
        for (const dir of folders(root)) mkdirSync(dir, { recursive: true });
      },
    },
    async (bench) => {
      const [kept, fromA, fromB] = folders(bench.root);
      await bench.rpc.call("update_app_settings", { settings: { ...(await bench.rpc.call("get_app_settings")), customSkillDirectories: [kept] } });
      const a = bench.page;
      await a.reload();
      await ready(a);
      const b = await secondPage(bench);
      const inA = await openSkillFolders(a);
      const inB = await openSkillFolders(b);
      for (const { box } of [inA, inB]) await valueBecomes(box, kept);

      // Both type a folder of their own; A saves first.
      await inA.box.fill(`${kept}\n${fromA}`);
      await inB.box.fill(`${kept}\n${fromB}`);
      await inA.form.getByRole("button", { name: "Use these skill folders" }).click();
      await becomes(async () => (await bench.rpc.call("get_app_settings")).customSkillDirectories.join("\n"), `${kept}\n${fromA}`, "A's folder is saved");
      // A then turns the page dark: once B's page is dark, B has heard A's
      // folder too. What B typed is still there, and its save keeps A's.
      await inA.dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "General", exact: true }).click();
      await inA.dialog.getByRole("combobox", { name: "Theme" }).selectOption("dark");
      await b.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      await valueBecomes(inB.box, `${kept}\n${fromB}`, "what B typed is kept");
      await inB.form.getByRole("button", { name: "Use these skill folders" }).click();
      await becomes(async () => (await bench.rpc.call("get_app_settings")).customSkillDirectories.join("\n"), `${kept}\n${fromA}\n${fromB}`, "both folders kept");
      // B's form shows both once saved.
      await valueBecomes(inB.box, `${kept}\n${fromA}\n${fromB}`);
      await bench.screenshot("both-skill-folders");
      await b.close();
      assert.deepEqual(bench.errors, []);
    },
  );
});

test("a layout that cannot be saved is said, and saved once the lock left behind is taken over", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "kept-lock-left" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "alpha");
    await addWorkspace(page, repo, "alpha");
    const ws = (await bench.rpc.call("list_workspaces")).find((w) => w.name === "alpha").id;
    await page.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "README.md" }).waitFor();

    // A program killed while it wrote the layout left its lock: a dead
    // process's, written a while ago (it is taken over once 30 s old).
    const client = join(bench.root, "data", "client");
    mkdirSync(client, { recursive: true });
    const lock = join(client, "layout.json.lock");
    writeFileSync(lock, "pid=2147483646\n");
    const past = new Date(Date.now() - 20000);
    utimesSync(lock, past, past);

    await tree.getByRole("treeitem", { name: "README.md" }).click();
    await page.getByRole("alert").filter({ hasText: "could not be saved" }).waitFor({ timeout: 60000 });
    await bench.screenshot("layout-not-saved");
    await page.getByRole("status").filter({ hasText: "is saved again" }).waitFor({ timeout: 90000 });
    await keptBecomes(bench, "openFiles", (files) => (files[ws]?.open ?? []).includes("README.md"), "the open file");
    assert.equal(await page.getByRole("alert").filter({ hasText: "could not be saved" }).count(), 0, "the notice ends");
    await bench.screenshot("layout-saved-again");

    await page.reload();
    await ready(page);
    await page.getByRole("tablist", { name: "Open files" }).getByRole("tab", { name: "README.md" }).waitFor({ timeout: 30000 });
  });
});
