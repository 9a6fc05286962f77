// Past sessions from the page: a Claude session made in the page is listed by
// title, opens with its messages, is renamed, forked and deleted; the list's
// folders and scopes filter it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("a past Claude session opens, is renamed, forked and deleted", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-sessions"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Claude");
    await send(page, "say The first session answers.");
    await log.getByText("The first session answers.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    // Claude resumes the warmed process for the next turn under a new session
    // id, and the catalog drops the first one: wait for it to settle.
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    for (;;) {
      const listed = await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id });
      if (listed.data.length === 1) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }

    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    const row = sessions.getByRole("button", { name: /^say The first session answers/ }).first();
    await row.waitFor({ timeout: 60000 });
    await bench.screenshot("listed");

    // Rename: the list and the catalog carry the new title.
    await sessions.getByRole("button", { name: /^Actions for say The first/ }).first().click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename session" });
    await rename.getByRole("textbox", { name: "Title" }).fill("Greeting session");
    await rename.getByRole("button", { name: "Save" }).click();
    await rename.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await sessions.getByRole("button", { name: "Refresh" }).click();
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    const titles = await bench.rpc.call("list_thread_titles", { workspaceId: ws.id });
    const renamedId = Object.keys(titles).find((id) => titles[id] === "Greeting session");
    assert.ok(renamedId, JSON.stringify(titles));

    // A folder filters the list to its sessions (none yet), and is deleted after asking.
    await sessions.getByRole("button", { name: "New folder" }).click();
    const folderDialog = page.getByRole("dialog", { name: "New folder" });
    await folderDialog.getByRole("textbox", { name: "Folder name" }).fill("Reviews");
    await folderDialog.getByRole("button", { name: "Create" }).click();
    await folderDialog.waitFor({ state: "detached" });
    const folderBox = sessions.getByRole("combobox", { name: "Folder" });
    await folderBox.getByRole("option", { name: "Reviews" }).waitFor({ state: "attached" });
    const folders = await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id });
    assert.deepEqual(folders.folders.map((f) => f.name), ["Reviews"]);
    await folderBox.selectOption({ label: "Reviews" });
    await sessions.getByText("No sessions.").waitFor();
    await bench.screenshot("folder");
    await sessions.getByRole("button", { name: "Delete folder" }).click();
    const folderConfirm = page.getByRole("dialog", { name: "Delete this folder?" });
    await folderConfirm.getByRole("button", { name: "Delete folder" }).click();
    await folderConfirm.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: "Reviews" }).waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    assert.deepEqual((await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id })).folders, []);

    // The list of all workspaces holds it too, and a search there narrows it.
    const scope = sessions.getByRole("combobox", { name: "Sessions of" });
    await scope.selectOption({ label: "All workspaces" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await sessions.getByRole("searchbox", { name: "Search sessions" }).fill("no such words");
    await sessions.getByText("No sessions.").waitFor();
    await sessions.getByRole("searchbox", { name: "Search sessions" }).fill("");
    await scope.selectOption({ label: "This workspace" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();

    // Open: the transcript's messages show in a conversation tab.
    await sessions.getByRole("button", { name: /^Greeting session/ }).click();
    const opened = page.getByRole("log", { name: "Conversation" });
    await opened.getByText("The first session answers.", { exact: true }).waitFor({ timeout: 60000 });
    await bench.screenshot("opened");

    // Fork: a second session opens beside it.
    await page.getByRole("tab", { name: "All sessions" }).click();
    await sessions.getByRole("button", { name: "Actions for Greeting session" }).click();
    await page.getByRole("menuitem", { name: "Fork" }).click();
    await page.getByRole("tab", { name: /Forked: Greeting session/ }).waitFor({ timeout: 60000 });
    await page.getByRole("log", { name: "Conversation" }).getByText("The first session answers.", { exact: true }).waitFor({ timeout: 60000 });
    await bench.screenshot("forked");

    // Delete asks first; the session leaves the list and the catalog.
    await page.getByRole("tab", { name: "All sessions" }).click();
    await sessions.getByRole("button", { name: "Refresh" }).click();
    await sessions.getByRole("button", { name: "Actions for Greeting session" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete this session?" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor({ state: "detached" });
    const after = await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id });
    assert.equal(after.data.some((e) => e.sessionId === renamedId), false);
    await bench.screenshot("deleted");
    assert.deepEqual(bench.errors, []);
  });
});
