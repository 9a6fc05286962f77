// The companion tools in a browser against the real daemon: the page offers
// what the daemon serves (the kanban board) and names the rest as the
// desktop window's; a card is made, moved and kept across a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeRepo, withWorkbench } from "./support.mjs";

test("a person uses the kanban board in a browser", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "companion" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "board");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const addDialog = page.getByRole("dialog", { name: "Add workspace" });
    await addDialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
    await addDialog.getByRole("button", { name: "Add" }).click();
    await addDialog.waitFor({ state: "detached" });

    const tools = page.getByRole("navigation", { name: "Tools" });
    await tools.getByRole("button", { name: "Kanban" }).waitFor();
    for (const name of ["Project map", "Memory", "Notes", "Browser", "Chat"])
      assert.equal(await tools.getByRole("button", { name, exact: true }).count(), 0, `${name} is not offered in a browser`);
    await tools.getByText(/in the desktop window only/).waitFor();
    await bench.screenshot("tools");

    await tools.getByRole("button", { name: "Kanban" }).click();
    await page.getByRole("button", { name: "New card" }).click();
    const dialog = page.getByRole("dialog", { name: "New card" });
    await dialog.getByRole("textbox", { name: "Title" }).fill("Write the release notes");
    await dialog.getByRole("textbox", { name: "What the agent should do" }).fill("Summarise the merged changes.");
    assert.deepEqual(await dialog.getByRole("combobox", { name: "Agent" }).locator("option").allTextContents(), ["Claude", "Codex", "Gemini", "OpenCode"]);
    await bench.screenshot("new-card");
    await dialog.getByRole("button", { name: "Create" }).click();
    const todo = page.getByRole("list", { name: "To do" });
    await todo.getByRole("listitem", { name: "Write the release notes" }).waitFor();
    await page.getByRole("combobox", { name: "Move Write the release notes to" }).selectOption("done");
    const done = page.getByRole("list", { name: "Done" });
    await done.getByRole("listitem", { name: "Write the release notes" }).waitFor();
    await bench.screenshot("moved");

    // Kept in the client store the daemon holds for the page, across a reload.
    const stored = async () => JSON.stringify((await bench.rpc.call("client_store_read", { store: "app" })) ?? {});
    for (let tries = 0; !(await stored()).includes("Write the release notes"); tries++) {
      assert.ok(tries < 300, "the board reached the daemon's client store");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await page.reload();
    await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Kanban" }).click();
    await page.getByRole("list", { name: "Done" }).getByRole("listitem", { name: "Write the release notes" }).waitFor();

    // Narrow, dark.
    await page.setViewportSize({ width: 390, height: 800 });
    await page.emulateMedia({ colorScheme: "dark" });
    await bench.screenshot("narrow");
    assert.deepEqual(bench.errors, []);
  });
});
