// Two workspaces in a browser against the real daemon, the real claude and
// the loopback model: sessions of "other" renamed, moved into a folder,
// archived, unarchived and deleted from "proj"'s Sessions → "All workspaces"
// change in "other" (its catalog metadata, its Claude transcripts), and
// "proj" keeps nothing of it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { addWorkspace, checkAccessibility, makeRepo, withBench } from "./support.mjs";

// The catalog's metadata of one workspace, as the daemon keeps it.
function metadataOf(bench, workspaceId) {
  const file = join(bench.root, "data", "session-management", "workspaces", `${workspaceId}.json`);
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
}

// The transcript claude wrote for a session, wherever its project folder is.
function transcriptOf(bench, sessionId) {
  const projects = join(bench.home, ".claude", "projects");
  const bare = sessionId.replace(/^claude:/, "");
  for (const folder of readdirSync(projects)) if (existsSync(join(projects, folder, `${bare}.jsonl`))) return join(projects, folder, `${bare}.jsonl`);
  return null;
}

const inFolder = (metadata, sessionId, folderId) =>
  Object.entries(metadata.folderIdBySessionId ?? {}).some(([key, folder]) => key.includes(sessionId.replace(/^claude:/, "")) && (folderId === undefined || folder === folderId));

const marked = (metadata, sessionId) => Object.keys(metadata.archivedAtBySessionId ?? {}).some((key) => key.includes(sessionId.replace(/^claude:/, "")));

test("another workspace's sessions are changed in that workspace from All workspaces", { timeout: 600000 }, async () => {
  await withBench(await startConversationBench("sessions-other-workspace"), async (bench) => {
    const { page } = bench;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const other = makeRepo(bench.root, "other");
    await addWorkspace(page, other, "other");
    await page.getByRole("tablist", { name: "other" }).getByRole("tab", { name: "Home" }).waitFor();
    const workspaces = await bench.rpc.call("list_workspaces");
    const proj = workspaces.find((w) => w.name === "proj");
    const theirs = workspaces.find((w) => w.name === "other");

    // Two sessions of "other", answered there.
    for (const words of ["Theirs to keep.", "Theirs to delete."]) {
      const log = await newConversation(page, "Claude");
      await send(page, `say ${words}`);
      await log.getByText(words, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page);
    }
    let listed = [];
    for (;;) {
      listed = (await bench.rpc.call("list_workspace_sessions", { workspaceId: theirs.id })).data;
      if (listed.length === 2) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const kept = listed.find((e) => e.title.includes("Theirs to keep.")).sessionId;
    const deleted = listed.find((e) => e.title.includes("Theirs to delete.")).sessionId;
    const deletedFile = transcriptOf(bench, deleted);
    assert.ok(deletedFile && transcriptOf(bench, kept), "claude wrote both transcripts");

    // From "proj", Sessions → All workspaces.
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    await sessions.getByRole("combobox", { name: "Sessions of" }).selectOption({ label: "All workspaces" });
    await sessions.getByRole("button", { name: /^say Theirs to keep\./ }).first().waitFor({ timeout: 120000 });
    // The owner's sidebar rows follow each change.
    const theirRows = page.getByRole("list", { name: "Conversations of other" });
    const actionsFor = (title) => sessions.getByRole("button", { name: new RegExp(`^Actions for ${title}`) }).first();
    const noError = async () => assert.equal(await sessions.getByRole("alert").count(), 0, await sessions.getByRole("alert").allTextContents().then(String));

    // Renamed: the owner's sidebar names it so at once.
    await theirRows.getByRole("button", { name: "say Theirs to keep.", exact: true }).waitFor();
    await actionsFor("say Theirs to keep").click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename session" });
    await rename.getByRole("textbox", { name: "Title" }).fill("Kept of theirs");
    await rename.getByRole("button", { name: "Save" }).click();
    await rename.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Kept of theirs/ }).first().waitFor();
    await theirRows.getByRole("button", { name: "Kept of theirs", exact: true }).waitFor();
    const titles = await bench.rpc.call("list_thread_titles", { workspaceId: theirs.id });
    assert.equal(titles[kept] ?? titles[`claude:${kept}`], "Kept of theirs", JSON.stringify(titles));

    // Moved into a folder: the dialog offers "other"'s folders, not
    // "proj"'s, and the assignment lands in "other"'s metadata.
    await bench.rpc.call("create_workspace_session_folder", { workspaceId: theirs.id, name: "Their folder" });
    await bench.rpc.call("create_workspace_session_folder", { workspaceId: proj.id, name: "Proj folder" });
    const theirFolder = (await bench.rpc.call("list_workspace_session_folders", { workspaceId: theirs.id })).folders.find((f) => f.name === "Their folder").id;
    await actionsFor("Kept of theirs").click();
    await page.getByRole("menuitem", { name: "Move to folder…" }).click();
    const move = page.getByRole("dialog", { name: "Move “Kept of theirs” to a folder" });
    const folderField = move.getByRole("combobox", { name: "Folder" });
    await folderField.getByRole("option", { name: "Their folder" }).waitFor({ state: "attached" });
    assert.deepEqual(await folderField.getByRole("option").allTextContents(), ["No folder", "Their folder"]);
    await checkAccessibility(page, "moving another workspace's session to a folder");
    await bench.screenshot("move-to-their-folder");
    await folderField.selectOption({ label: "Their folder" });
    await move.getByRole("button", { name: "Move" }).click();
    await move.waitFor({ state: "detached" });
    await noError();
    assert.equal(inFolder(metadataOf(bench, theirs.id), kept, theirFolder), true, JSON.stringify(metadataOf(bench, theirs.id)));
    assert.equal(inFolder(metadataOf(bench, proj.id), kept), false, "the move was recorded in the current workspace");

    // Archived: the mark is in "other"'s metadata, none in "proj"'s.
    await actionsFor("Kept of theirs").click();
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await sessions.getByRole("button", { name: /^Kept of theirs/ }).waitFor({ state: "detached", timeout: 60000 });
    await noError();
    await theirRows.getByRole("button", { name: "Kept of theirs", exact: true }).waitFor({ state: "detached", timeout: 60000 });
    assert.equal(marked(metadataOf(bench, theirs.id), kept), true, "the archive mark is not in the session's own workspace");
    assert.equal(marked(metadataOf(bench, proj.id), kept), false, "the archive was marked in the current workspace");
    await bench.screenshot("archived-from-all-workspaces");

    // Unarchived from the archived list: the mark goes again.
    await sessions.getByRole("checkbox", { name: "Archived" }).check();
    await actionsFor("Kept of theirs").click();
    await page.getByRole("menuitem", { name: "Unarchive" }).click();
    await sessions.getByRole("button", { name: /^Kept of theirs/ }).waitFor({ state: "detached", timeout: 60000 });
    await noError();
    assert.equal(marked(metadataOf(bench, theirs.id), kept), false, "the unarchive left the mark");
    await theirRows.getByRole("button", { name: "Kept of theirs", exact: true }).waitFor({ timeout: 60000 });
    await sessions.getByRole("checkbox", { name: "Archived" }).uncheck();

    // Deleted after asking: its transcript is gone, the other one stays.
    await actionsFor("say Theirs to delete").click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete this session?" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^say Theirs to delete\./ }).waitFor({ state: "detached", timeout: 60000 });
    await noError();
    await theirRows.getByRole("button", { name: "say Theirs to delete.", exact: true }).waitFor({ state: "detached", timeout: 60000 });
    assert.equal(existsSync(deletedFile), false, "the deleted session's transcript is still there");
    assert.ok(transcriptOf(bench, kept), "the other session's transcript went too");
    await sessions.getByRole("button", { name: /^Kept of theirs/ }).first().waitFor();
    const left = (await bench.rpc.call("list_workspace_sessions", { workspaceId: theirs.id })).data.map((e) => e.sessionId);
    assert.deepEqual(left, [kept]);
    await bench.screenshot("deleted-from-all-workspaces");
    assert.deepEqual(bench.errors, []);
  });
});
