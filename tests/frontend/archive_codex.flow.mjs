// A Codex conversation archived and brought back goes on in Codex, in a
// browser against the real daemon, the real codex app-server and the
// loopback model: archived by its key and brought back with Undo on the
// notice, then archived and unarchived from Sessions; each time Codex keeps
// it among its sessions again, and its next message is answered, also after
// a reload. A turn Codex cannot start and a fork it refuses (its thread
// archived behind the page's back) are said in words, and the turn ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { send, newConversation, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { becomes, withBench } from "./support.mjs";

// The rollout files under one of Codex's folders, by name.
function rollouts(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true }).filter((name) => String(name).endsWith(".jsonl")).map(String);
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
}

test("a Codex conversation archived and brought back goes on in Codex", { timeout: 600000 }, async () => {
  await withBench(await startConversationBench("archive-codex"), async (bench) => {
    const { page } = bench;
    const [ws] = await bench.rpc.call("list_workspaces");
    const strip = page.getByRole("tablist", { name: "proj" });
    let log = await newConversation(page, "Codex");
    await send(page, "say Codex keeps this.");
    await log.getByText("Codex keeps this.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/codex\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    const threadId = decodeURIComponent(new URL(page.url()).pathname.split("/").pop());
    const codexHome = join(bench.home, ".codex");
    const archivedInCodex = () => rollouts(join(codexHome, "archived_sessions")).some((f) => f.includes(threadId));
    const activeInCodex = () => rollouts(join(codexHome, "sessions")).some((f) => f.includes(threadId));
    assert.equal(activeInCodex(), true, "Codex wrote no rollout for the thread");

    // Archived by its key, brought back with Undo.
    // Codex names the thread after its first message a moment after the turn.
    const tab = strip.getByRole("tab", { selected: true });
    await tab.focus();
    await page.keyboard.press("Control+Alt+a");
    const notice = page.getByRole("status").filter({ hasText: /was archived\./ });
    await notice.waitFor({ timeout: 60000 });
    await becomes(archivedInCodex, true, "the thread archived in Codex");
    await notice.getByRole("button", { name: "Undo" }).click();
    const back = strip.getByRole("tab", { name: /Codex keeps this\./ });
    await back.waitFor({ timeout: 60000 });
    // Unarchive answers once Codex has the thread back.
    assert.equal(archivedInCodex(), false, "Undo left the thread in Codex's archive");
    assert.equal(activeInCodex(), true, "Undo did not bring the rollout back among Codex's sessions");
    await back.click();
    log = page.getByRole("log", { name: "Conversation" });
    await send(page, "say Back in Codex.");
    await log.getByText("Back in Codex.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await bench.screenshot("codex-undone-answered");

    // After a reload the conversation is there, and goes on.
    await reload(page);
    log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Back in Codex.", { exact: true }).waitFor({ timeout: 60000 });
    assert.equal(await log.getByText("Send a message to start.").count(), 0);

    // Sessions → ⋯ → Archive, then Archived → ⋯ → Unarchive.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    const actions = sessions.getByRole("button", { name: /^Actions for (say )?Codex keeps this/ }).first();
    await actions.click();
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await actions.waitFor({ state: "detached", timeout: 60000 });
    await becomes(archivedInCodex, true, "the thread archived in Codex from Sessions");
    await sessions.getByRole("checkbox", { name: "Archived" }).check();
    await actions.click();
    await page.getByRole("menuitem", { name: "Unarchive" }).click();
    await actions.waitFor({ state: "detached", timeout: 60000 });
    assert.equal(archivedInCodex(), false, "Unarchive left the thread in Codex's archive");
    await sessions.getByRole("checkbox", { name: "Archived" }).uncheck();
    await sessions.getByRole("button", { name: /^(say )?Codex keeps this/ }).first().click();
    log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Back in Codex.", { exact: true }).waitFor({ timeout: 60000 });
    await send(page, "say Unarchived and answered.");
    await log.getByText("Unarchived and answered.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await bench.screenshot("codex-unarchived-answered");

    // Archived in Codex behind the page's back: the next turn cannot start,
    // which the conversation says, and it ends.
    await bench.rpc.call("archive_thread", { workspaceId: ws.id, threadId });
    await becomes(archivedInCodex, true, "the thread archived in Codex by the daemon's method");
    await send(page, "say Never answered.");
    const refusal = page.getByRole("alert").filter({ hasText: /^Codex did not start the turn: / });
    await refusal.waitFor({ timeout: 120000 });
    await turnEnded(page, 60000);
    assert.equal(await page.getByRole("button", { name: "Stop", exact: true }).count(), 0, "Stop stays for a turn that never started");
    await bench.screenshot("codex-turn-not-started");
    // A fork Codex refuses for the same reason is said where it was asked for.
    await page.getByRole("tab", { name: "All sessions" }).click();
    await actions.click();
    await page.getByRole("menuitem", { name: "Fork" }).click();
    await sessions.getByRole("alert").filter({ hasText: /^Codex did not fork the conversation: / }).waitFor({ timeout: 60000 });
    await bench.screenshot("codex-fork-refused");
    assert.deepEqual(bench.errors, []);
  });
});
