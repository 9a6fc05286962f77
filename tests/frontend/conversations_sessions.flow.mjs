// Past sessions from the page: a Claude session made in the page is listed by
// title, opens with its messages, is renamed, moved into folders, forked and
// deleted; the list's folders and scopes filter it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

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
    // The sidebar and the conversation's tab name it so at once, before any refresh.
    const sidebarThreads = page.getByRole("list", { name: `Conversations of ${ws.name}` });
    await sidebarThreads.getByRole("button", { name: "Greeting session", exact: true }).waitFor();
    await page.getByRole("tab", { name: /Greeting session/ }).first().waitFor();
    // The search finds it by the title given, which the catalog does not hold.
    await sessions.getByRole("searchbox", { name: "Search sessions" }).fill("greeting");
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await bench.screenshot("search-renamed");
    await sessions.getByRole("searchbox", { name: "Search sessions" }).fill("");
    await sessions.getByRole("button", { name: "Refresh" }).click();
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    const titles = await bench.rpc.call("list_thread_titles", { workspaceId: ws.id });
    const renamedId = Object.keys(titles).find((id) => titles[id] === "Greeting session");
    assert.ok(renamedId, JSON.stringify(titles));

    // Folders: the session is moved into a new one, which is renamed; a folder
    // made inside it is moved to the top; deleting the first one asks, and its
    // session goes back to no folder.
    const folderBox = sessions.getByRole("combobox", { name: "Folder" });
    const folderId = async (name) => {
      const listed = (await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id })).folders;
      return listed.find((f) => f.name === name)?.id;
    };
    const inFolder = async (id) =>
      (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id, query: { folderId: id } })).data.map((e) => e.sessionId);
    await sessions.getByRole("button", { name: "New folder" }).click();
    const folderDialog = page.getByRole("dialog", { name: "New folder" });
    await folderDialog.getByRole("textbox", { name: "Folder name" }).fill("Reviews");
    await valueBecomes(folderDialog.getByRole("combobox", { name: "Inside" }), "");
    await folderDialog.getByRole("button", { name: "Create" }).click();
    await folderDialog.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: "Reviews" }).waitFor({ state: "attached" });
    const reviews = await folderId("Reviews");
    assert.ok(reviews);

    await sessions.getByRole("button", { name: "Actions for Greeting session" }).click();
    await page.getByRole("menuitem", { name: "Move to folder…" }).click();
    const moveDialog = page.getByRole("dialog", { name: "Move “Greeting session” to a folder" });
    await moveDialog.getByRole("combobox", { name: "Folder" }).selectOption({ label: "Reviews" });
    await moveDialog.getByRole("button", { name: "Move" }).click();
    await moveDialog.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).getByText("Reviews", { exact: true }).waitFor();
    await bench.screenshot("moved");
    assert.equal((await inFolder(reviews)).length, 1);
    // The folder's count comes with the catalog's summary.
    await folderBox.getByRole("option", { name: "Reviews (1)" }).waitFor({ state: "attached" });
    await folderBox.selectOption(reviews);
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await folderBox.selectOption("__root__");
    await sessions.getByText("No sessions.").waitFor();
    await folderBox.selectOption(reviews);
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await bench.screenshot("folder");

    await sessions.getByRole("button", { name: "Rename folder" }).click();
    const renameFolder = page.getByRole("dialog", { name: "Rename folder" });
    await renameFolder.getByRole("textbox", { name: "Folder name" }).fill("Code reviews");
    await renameFolder.getByRole("button", { name: "Rename" }).click();
    await renameFolder.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: "Code reviews (1)" }).waitFor({ state: "attached" });
    assert.equal(await folderId("Code reviews"), reviews);

    // A new folder goes inside the one shown unless the person picks another place.
    await sessions.getByRole("button", { name: "New folder" }).click();
    await folderDialog.getByRole("textbox", { name: "Folder name" }).fill("2026");
    await valueBecomes(folderDialog.getByRole("combobox", { name: "Inside" }), reviews);
    await folderDialog.getByRole("button", { name: "Create" }).click();
    await folderDialog.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: "Code reviews › 2026" }).waitFor({ state: "attached" });
    const year = await folderId("2026");
    await folderBox.selectOption(year);
    await sessions.getByRole("button", { name: "Move folder" }).click();
    const moveFolder = page.getByRole("dialog", { name: "Move the folder “2026”" });
    const inside = moveFolder.getByRole("combobox", { name: "Inside" });
    // Not into itself.
    assert.deepEqual(await inside.getByRole("option").allTextContents(), ["Top level", "Code reviews"]);
    await inside.selectOption({ label: "Top level" });
    await moveFolder.getByRole("button", { name: "Move" }).click();
    await moveFolder.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: "2026", exact: true }).waitFor({ state: "attached" });
    const moved = (await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id })).folders.find((f) => f.id === year);
    assert.equal(moved.parentId ?? null, null);

    await folderBox.selectOption(reviews);
    await sessions.getByRole("button", { name: "Delete folder" }).click();
    const folderConfirm = page.getByRole("dialog", { name: "Delete this folder?" });
    await folderConfirm.getByRole("button", { name: "Delete folder" }).click();
    await folderConfirm.waitFor({ state: "detached" });
    await folderBox.getByRole("option", { name: /^Code reviews/ }).waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Greeting session/ }).waitFor();
    await valueBecomes(folderBox, "");
    assert.deepEqual((await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id })).folders.map((f) => f.name), ["2026"]);
    assert.equal((await inFolder("__root__")).length, 1);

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
    // The conversation it was made in (a New conversation tab) closes with it.
    await page.getByRole("tablist", { name: ws.name }).getByRole("tab", { name: "Greeting session", exact: true }).waitFor({ state: "detached" });
    const after = await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id });
    assert.equal(after.data.some((e) => e.sessionId === renamedId), false);
    await bench.screenshot("deleted");
    assert.deepEqual(bench.errors, []);
  });
});

test("several sessions are picked, moved into a folder, archived and deleted together", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-sessions-many"), async (bench) => {
    const { page } = bench;
    for (const words of ["The first of two answers.", "The second of two answers."]) {
      const log = await newConversation(page, "Claude");
      await send(page, `say ${words}`);
      await log.getByText(words, { exact: true }).waitFor({ timeout: 90000 });
      await turnEnded(page);
    }
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    const listed = async (query = {}) => (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id, query })).data;
    while ((await listed()).length !== 2) await new Promise((resolve) => setTimeout(resolve, 250));
    await bench.rpc.call("create_workspace_session_folder", { workspaceId: ws.id, name: "Done" });
    const done = (await bench.rpc.call("list_workspace_session_folders", { workspaceId: ws.id })).folders[0].id;

    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    const first = sessions.getByRole("checkbox", { name: /^Select say The first of two/ });
    const second = sessions.getByRole("checkbox", { name: /^Select say The second of two/ });
    await first.waitFor({ timeout: 60000 });
    await first.check();
    const selection = sessions.getByRole("toolbar", { name: "Selected sessions" });
    await selection.getByText("1 selected").waitFor();
    await selection.getByRole("button", { name: "Select all shown" }).click();
    await selection.getByText("2 selected").waitFor();
    assert.equal(await second.isChecked(), true);
    await bench.screenshot("picked");

    // Both into the folder at once.
    await selection.getByRole("button", { name: "Move to folder…" }).click();
    const move = page.getByRole("dialog", { name: "Move 2 sessions to a folder" });
    await move.getByRole("combobox", { name: "Folder" }).selectOption({ label: "Done" });
    await move.getByRole("button", { name: "Move" }).click();
    await move.waitFor({ state: "detached" });
    await selection.waitFor({ state: "detached" });
    assert.equal((await listed({ folderId: done })).length, 2);
    await sessions.getByRole("combobox", { name: "Folder" }).getByRole("option", { name: "Done (2)" }).waitFor({ state: "attached" });

    // Both archived: they leave the list and show among the archived.
    await first.check();
    await second.check();
    await selection.getByRole("button", { name: "Archive" }).click();
    await sessions.getByText("No sessions.").waitFor();
    assert.equal((await listed()).length, 0);
    await sessions.getByRole("checkbox", { name: "Archived" }).check();
    await first.waitFor();
    await second.waitFor();

    // Deleted together after asking.
    await selection.waitFor({ state: "detached" });
    await first.check();
    await second.check();
    await selection.getByRole("button", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete 2 sessions?" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.waitFor({ state: "detached" });
    await sessions.getByText("No sessions.").waitFor();
    assert.equal((await listed({ status: "all" })).length, 0);
    await bench.screenshot("deleted");
    assert.deepEqual(bench.errors, []);
  });
});
