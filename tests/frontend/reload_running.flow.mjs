// A reload while things run shows each as it is, in a browser against the
// real daemon, the real agents and the loopback model: a Claude command
// waiting for approval comes back as asked (not as failed, not as a question
// that cannot be answered), and once approved it reads done; a Codex and an
// OpenCode turn running over a reload still run, with their Stop, until
// stopped, and a message sent meanwhile waits; a Gemini reply streamed across
// a reload shows whole; and a Claude reply around an approval shows as often
// as the transcript holds it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
}

// The answers of Claude's transcript of the session, by their text.
function transcriptAnswers(home, sessionId, text) {
  const projects = join(home, ".claude/projects");
  for (const folder of readdirSync(projects)) {
    const file = join(projects, folder, `${sessionId}.jsonl`);
    if (!existsSync(file)) continue;
    return readFileSync(file, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .filter((r) => r.type === "assistant" && (r.message?.content ?? []).some((c) => c.type === "text" && c.text === text)).length;
  }
  return 0;
}

test("a Claude command waiting for approval over a reload, and a reply around an approval", { timeout: 500000 }, async () => {
  await withBench(await startConversationBench("reload-running-claude"), async (bench) => {
    const { page } = bench;
    let log = await newConversation(page, "Claude", "Ask first");
    await send(page, "run touch made-after-reload.txt");
    const card = page.getByRole("group", { name: /^The agent wants to / });
    await card.getByText(/touch made-after-reload\.txt/).first().waitFor({ timeout: 120000 });
    await page.waitForURL((url) => /\/s\/claude\//.test(url.pathname), { timeout: 60000 });
    await bench.screenshot("command-card-before-reload");
    await reload(page);
    await card.getByText(/touch made-after-reload\.txt/).first().waitFor({ timeout: 60000 });
    log = page.getByRole("log", { name: "Conversation" });
    // As before the reload: asked, not refused, not failed.
    assert.equal(await log.getByText(/cannot be answered from here/).count(), 0, "the waiting command reads as a question nobody can answer");
    assert.equal(await log.getByText("failed", { exact: true }).count(), 0, "the waiting command reads as failed");
    await bench.screenshot("command-card-after-reload");
    await card.getByRole("button", { name: "Approve", exact: true }).click();
    await card.waitFor({ state: "detached", timeout: 60000 });
    await turnEnded(page, 120000);
    assert.equal(existsSync(join(bench.repo, "made-after-reload.txt")), true, "the approved command did not run");
    await log.getByText("running", { exact: true }).waitFor({ state: "detached", timeout: 60000 });
    assert.equal(await log.getByText("failed", { exact: true }).count(), 0, "the approved command reads as failed");
    assert.equal(await log.getByText(/cannot be answered from here/).count(), 0);
    // Claude's replies before and after the approval, each once.
    const commandSession = decodeURIComponent(new URL(page.url()).pathname.split("/").pop());
    assert.equal(await log.getByText("Done: the tool ran.", { exact: true }).count(), transcriptAnswers(bench.home, commandSession, "Done: the tool ran."), "a reply shows more often than Claude said it");
    await bench.screenshot("command-approved-after-reload");

    // Live, a reply around an approval shows as often as Claude said it.
    log = await newConversation(page, "Claude", "Ask first");
    await send(page, "write approved-live.txt");
    const change = page.getByRole("group", { name: "The agent wants to change files" });
    await change.getByText("approved-live.txt").first().waitFor({ timeout: 120000 });
    await change.getByRole("button", { name: "Approve", exact: true }).click();
    await change.waitFor({ state: "detached", timeout: 60000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/claude\//.test(url.pathname), { timeout: 60000 });
    const sessionId = decodeURIComponent(new URL(page.url()).pathname.split("/").pop());
    const shown = await log.getByText("Done: the tool ran.", { exact: true }).count();
    await bench.screenshot("reply-around-approval");
    assert.equal(shown, transcriptAnswers(bench.home, sessionId, "Done: the tool ran."), "the reply shows more often than Claude said it");
    await reload(page);
    await page.getByRole("log", { name: "Conversation" }).getByText("Done: the tool ran.", { exact: true }).first().waitFor({ timeout: 60000 });
    assert.equal(await page.getByRole("log", { name: "Conversation" }).getByText("Done: the tool ran.", { exact: true }).count(), shown, "live and reopened differ");
    assert.deepEqual(bench.errors, []);
  });
});

test("a Codex turn running over a reload keeps its Stop", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("reload-running-codex"), async (bench) => {
    const { page } = bench;
    await newConversation(page, "Codex");
    await send(page, "say Before the long turn.");
    const log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Before the long turn.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/codex\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    await send(page, "hold");
    const stop = page.getByRole("button", { name: "Stop", exact: true });
    await stop.waitFor({ timeout: 60000 });
    await bench.model.waitForHeld();
    await reload(page);
    await page.getByRole("log", { name: "Conversation" }).getByText("Before the long turn.", { exact: true }).waitFor({ timeout: 60000 });
    // Still running: its Stop is there and nothing says Ready.
    await stop.waitFor({ timeout: 60000 });
    assert.equal(await page.getByRole("status").filter({ hasText: /^Ready$/ }).count(), 0, "the running turn reads Ready");
    await bench.screenshot("codex-running-after-reload");
    await stop.click();
    await turnEnded(page, 120000);
    await bench.model.waitForNoneHeld();
    await bench.screenshot("codex-stopped-after-reload");
    assert.deepEqual(bench.errors, []);
  });
});

// OpenCode shows nothing while its model has not answered: after a reload
// only the turn served again tells the page it runs.
test("an OpenCode turn running over a reload keeps its Stop, and a message sent meanwhile waits for it", { timeout: 360000 }, async () => {
  await withBench(await startConversationBench("reload-running-opencode"), async (bench) => {
    const { page, model } = bench;
    await newConversation(page, "OpenCode");
    await send(page, "say Before the long turn.");
    const log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Before the long turn.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/opencode\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    await send(page, "hold");
    const stop = page.getByRole("button", { name: "Stop", exact: true });
    await stop.waitFor({ timeout: 60000 });
    await model.waitForHeld();
    await reload(page);
    await page.getByRole("log", { name: "Conversation" }).getByText("Before the long turn.", { exact: true }).waitFor({ timeout: 60000 });
    await stop.waitFor({ timeout: 60000 });
    assert.equal(await page.getByRole("status").filter({ hasText: /^Ready$/ }).count(), 0, "the running turn reads Ready");
    await page.getByRole("log", { name: "Conversation" }).getByText("hold", { exact: true }).waitFor();
    // A message sent now waits for the turn instead of running beside it.
    const asked = () => model.requests.filter((r) => r.url.includes("/chat/completions") && r.body.tools).length;
    const before = asked();
    await send(page, "say After the stop.");
    await page.getByRole("list", { name: "Waiting for the turn to end" }).getByText("say After the stop.").waitFor({ timeout: 30000 });
    assert.equal(asked(), before, "the second message ran beside the first");
    await bench.screenshot("opencode-running-after-reload");
    assert.deepEqual(serious(await bench.accessible("an OpenCode turn running after a reload")), []);
    await stop.click();
    await model.waitForNoneHeld(60000);
    // Once the stopped turn has ended, the waiting message goes out.
    await page.getByRole("log", { name: "Conversation" }).getByText("After the stop.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.deepEqual(bench.errors, []);
  });
});

// A Gemini reply streamed across a reload is shown whole, not only the part
// Gemini's chat held when the page read it.
test("a Gemini reply streamed across a reload is shown whole, with its Stop", { timeout: 360000 }, async () => {
  await withBench(await startConversationBench("reload-running-gemini"), async (bench) => {
    const { page, model } = bench;
    await newConversation(page, "Gemini");
    await send(page, "say Before the long reply.");
    const log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Before the long reply.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/gemini\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    const streamed = "The first words of a reply that is still being written, and more of them.";
    await send(page, `hold after ${streamed}`);
    await log.getByText(streamed, { exact: true }).waitFor({ timeout: 120000 });
    await model.waitForHeld();
    await reload(page);
    const reloaded = page.getByRole("log", { name: "Conversation" });
    await reloaded.getByText("Before the long reply.", { exact: true }).waitFor({ timeout: 60000 });
    await reloaded.getByText(streamed, { exact: true }).waitFor({ timeout: 60000 });
    assert.equal(await reloaded.getByText(streamed, { exact: true }).count(), 1, "the reply so far is shown twice");
    const stop = page.getByRole("button", { name: "Stop", exact: true });
    await stop.waitFor({ timeout: 60000 });
    assert.equal(await page.getByRole("status").filter({ hasText: /^Ready$/ }).count(), 0, "the running turn reads Ready");
    await bench.screenshot("gemini-streaming-after-reload");
    assert.deepEqual(serious(await bench.accessible("a Gemini reply streaming after a reload")), []);
    await stop.click();
    await turnEnded(page, 120000);
    await model.waitForNoneHeld(60000);
    assert.deepEqual(bench.errors, []);
  });
});
