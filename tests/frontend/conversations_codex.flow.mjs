// Codex in the browser through its own thread commands: an answer streams in,
// and a command that needs approval runs once approved.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";

test("Codex answers in the page and its command approval is answered", { timeout: 300000 }, async () => {
  const bench = await startConversationBench("conversations-codex");
  const { page } = bench;
  try {
    const log = await newConversation(page, "Codex");
    await send(page, "say Hello from codex in the page.");
    await log.getByText("Hello from codex in the page.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.screenshot("answered");

    await send(page, "run echo codex-ran > codex_out.txt");
    const card = page.getByRole("group", { name: "The agent wants to run a command" });
    await card.getByText("echo codex-ran > codex_out.txt").waitFor({ timeout: 90000 });
    await bench.screenshot("approval");
    await card.getByRole("button", { name: "Approve", exact: true }).click();
    await card.waitFor({ state: "detached" });
    await log.getByText("Done: the tool ran.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(readFileSync(join(bench.repo, "codex_out.txt"), "utf8"), "codex-ran\n");
    await bench.screenshot("approved");
    assert.deepEqual(bench.errors, []);
  } catch (error) {
    await bench.screenshot("failure").catch(() => {});
    throw error;
  } finally {
    await bench.close();
  }
});
