// A conversation reopened in a browser reads as it did live: an OpenCode one
// shows the messages OpenCode's store holds, and a Codex one the command the
// person declined (only Codex's session file keeps it), in its place before
// Codex's answer, in English and in Chinese. Against the real daemon, the
// real opencode and codex app-server and the loopback model.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const OPENCODE_ASKED = "say Kept for later.";
const OPENCODE_ANSWER = "Kept for later.";
const OPENCODE_TITLE = "Loopback title";
const CODEX_ASKED = "run-plain echo declined > declined.txt";
const COMMAND = "echo declined > declined.txt";
const CODEX_ANSWER = "Done: the tool ran.";

// The page after a reload, ready again at the same address.
async function reload(page) {
  const address = page.url();
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
  assert.equal(page.url(), address, "the reload kept the conversation's address");
}

// The rows' places on screen, top to bottom: each must be below the one before.
async function inOrder(rows, what) {
  const tops = [];
  for (const row of rows) tops.push((await row.boundingBox())?.y ?? NaN);
  assert.ok(tops.every((y, n) => Number.isFinite(y) && (n === 0 || y > tops[n - 1])), `${what} in order: ${tops}`);
}

// The Codex conversation as it read live: the question, the command
// declined, then Codex's answer to the refusal. Answers the command row's
// name, as the log names it.
async function codexReadsAsLive(page, { conversation, command, declined }) {
  const log = page.getByRole("log", { name: conversation });
  const answer = log.getByText(CODEX_ANSWER, { exact: true });
  await answer.waitFor({ timeout: 60000 });
  const row = log.getByRole("group", { name: new RegExp(`^${command}: .*echo declined > declined\\.txt`) });
  await row.getByText(declined, { exact: true }).waitFor({ timeout: 60000 });
  assert.equal(await row.count(), 1, "the declined command shows once");
  await inOrder([log.getByText(CODEX_ASKED, { exact: true }), row, answer], "question, declined command, answer");
  return (await row.getAttribute("aria-label")).slice(command.length + 2);
}

// The OpenCode conversation as it read live: the question and the answer,
// not the empty log's invitation.
async function openCodeReadsAsLive(page, { conversation, empty }) {
  const log = page.getByRole("log", { name: conversation });
  const answer = log.getByText(OPENCODE_ANSWER, { exact: true });
  await answer.waitFor({ timeout: 60000 });
  await inOrder([log.getByText(OPENCODE_ASKED, { exact: true }), answer], "question, answer");
  assert.equal(await log.getByText(empty).count(), 0, "the reopened conversation still invites a first message");
}

const EN = { conversation: "Conversation", command: "Command", declined: "declined", empty: "Send a message to start." };
const ZH = { conversation: "对话", command: "命令", declined: "已拒绝", empty: "发送一条消息开始。" };

test("a reopened OpenCode conversation shows its messages and a Codex one the command declined", { timeout: 500000 }, async () => {
  await withBench(await startConversationBench("reopened-history"), async (bench) => {
    const { page } = bench;

    // OpenCode, live: one question, one answer.
    const openCodeLog = await newConversation(page, "OpenCode");
    await send(page, OPENCODE_ASKED);
    await openCodeLog.getByText(OPENCODE_ANSWER, { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    // The address names the session OpenCode started.
    await page.waitForURL((url) => /\/s\/opencode\/ses_[^/]+$/.test(url.pathname), { timeout: 60000 });
    await reload(page);
    await openCodeReadsAsLive(page, EN);
    await bench.screenshot("opencode-reopened");

    // Codex in "Ask first", live: the command asked about and declined.
    await newConversation(page, "Codex", "Ask first");
    const card = page.getByRole("group", { name: "The agent wants to run a command" });
    await send(page, CODEX_ASKED);
    await card.getByText(COMMAND).waitFor({ timeout: 90000 });
    await card.getByRole("button", { name: "Decline", exact: true }).click();
    await card.waitFor({ state: "detached" });
    await turnEnded(page);
    const liveCommand = await codexReadsAsLive(page, EN);
    await bench.screenshot("codex-declined-live");
    assert.equal(existsSync(join(bench.repo, "declined.txt")), false, "a declined command ran");
    await page.waitForURL((url) => /\/s\/codex\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    await reload(page);
    // Live, Codex shows the command in the shell it runs it with; its session
    // file keeps the command the model asked for, which that line runs.
    const reopenedCommand = await codexReadsAsLive(page, EN);
    assert.ok(liveCommand.includes(reopenedCommand), `the reopened command ${reopenedCommand} is the one asked live: ${liveCommand}`);
    await bench.screenshot("codex-reopened");

    // The same in Chinese, after another reload.
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "General", exact: true }).click();
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await reload(page);
    assert.equal(await codexReadsAsLive(page, ZH), reopenedCommand);
    await bench.screenshot("codex-reopened-zh");
    // OpenCode named its conversation (the loopback model's title).
    await page.getByRole("tab", { name: OPENCODE_TITLE, exact: true }).click();
    await openCodeReadsAsLive(page, ZH);
    await bench.screenshot("opencode-reopened-zh");
    assert.deepEqual(bench.errors, []);
  });
});
