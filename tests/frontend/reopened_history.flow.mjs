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

// Where each text first shows in the log, in reading order.
async function positions(log, texts) {
  const all = await log.innerText();
  return texts.map((text) => all.indexOf(text));
}

// The Codex conversation as it read live: the question, the command
// declined, then Codex's answer to the refusal.
async function codexReadsAsLive(page, { conversation, command, declined }) {
  const log = page.getByRole("log", { name: conversation });
  await log.getByText(CODEX_ANSWER, { exact: true }).waitFor({ timeout: 60000 });
  const row = log.getByRole("group", { name: `${command}: ${COMMAND}` });
  await row.getByText(declined, { exact: true }).waitFor({ timeout: 60000 });
  const [asked, ran, answered] = await positions(log, [CODEX_ASKED, COMMAND, CODEX_ANSWER]);
  assert.ok(asked >= 0 && asked < ran && ran < answered, `question, declined command, answer in order: ${[asked, ran, answered]}`);
}

// The OpenCode conversation as it read live: the question and the answer,
// not the empty log's invitation.
async function openCodeReadsAsLive(page, { conversation, empty }) {
  const log = page.getByRole("log", { name: conversation });
  await log.getByText(OPENCODE_ANSWER, { exact: true }).waitFor({ timeout: 60000 });
  const [asked, answered] = await positions(log, [OPENCODE_ASKED, OPENCODE_ANSWER]);
  assert.ok(asked >= 0 && asked < answered, `question then answer: ${[asked, answered]}`);
  assert.equal(await log.getByText(empty).count(), 0, "the reopened conversation reads as empty");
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
    await codexReadsAsLive(page, EN);
    await bench.screenshot("codex-declined-live");
    assert.equal(existsSync(join(bench.repo, "declined.txt")), false, "a declined command ran");
    await page.waitForURL((url) => /\/s\/codex\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    await reload(page);
    await codexReadsAsLive(page, EN);
    await bench.screenshot("codex-reopened");

    // The same in Chinese, after another reload.
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "General", exact: true }).click();
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await reload(page);
    await codexReadsAsLive(page, ZH);
    await bench.screenshot("codex-reopened-zh");
    await page.getByRole("tab", { name: new RegExp(OPENCODE_ASKED.replace(/\./g, "\\.")) }).click();
    await openCodeReadsAsLive(page, ZH);
    await bench.screenshot("opencode-reopened-zh");
    assert.deepEqual(bench.errors, []);
  });
});
