// A reload while things run shows each as it is, in a browser against the
// real daemon, the real agents and the loopback model: a Claude command
// waiting for approval comes back as asked (not as failed, not as a question
// that cannot be answered), and once approved it reads done; a Codex turn
// running over a reload still runs, with its Stop, until it is stopped; and
// a Claude reply around an approval shows as often as the transcript holds it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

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
