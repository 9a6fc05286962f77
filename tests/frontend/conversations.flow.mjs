// Conversations in the browser against the real daemon and the real Claude
// program on the loopback model service: an answer streams in, a file write
// is approved and lands, another is declined and does not.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";

test("Claude answers a message in the page, and its file writes wait for approval", { timeout: 300000 }, async () => {
  const bench = await startConversationBench("conversations-claude");
  const { page } = bench;
  try {
    const log = await newConversation(page, "Claude");
    await bench.screenshot("new");
    await send(page, "say Hello from the page test.");
    await log.getByText("Hello from the page test.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    // The same thread continues with the next message.
    await send(page, "say Second answer.");
    await log.getByText("Second answer.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.screenshot("answered");

    // Ask first: the write waits for the user, shows the file, and lands once approved.
    const approvals = await newConversation(page, "Claude", "Ask first");
    await send(page, "write approved.txt");
    const approve = page.getByRole("button", { name: "Approve", exact: true });
    await approve.waitFor({ timeout: 90000 });
    await page.getByRole("group", { name: "The agent wants to change files" }).getByText("approved.txt").waitFor();
    await bench.screenshot("approval");
    await approve.click();
    await approvals.getByText(/Done: the tool ran/).first().waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.equal(readFileSync(join(bench.repo, "approved.txt"), "utf8"), "written by the loopback model\n");

    await send(page, "write declined.txt");
    const decline = page.getByRole("button", { name: "Decline", exact: true });
    await decline.waitFor({ timeout: 90000 });
    await decline.click();
    await approve.waitFor({ state: "detached" });
    await turnEnded(page);
    assert.equal(existsSync(join(bench.repo, "declined.txt")), false);
    await bench.screenshot("declined");

    // Stop ends a turn the model holds open, and the agent hangs up on it.
    await newConversation(page, "Claude");
    await send(page, "hold");
    await bench.model.waitForHeld();
    await bench.screenshot("held");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await turnEnded(page);
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
    for (;;) {
      if (bench.model.held() === 0) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await bench.screenshot("stopped");
    assert.deepEqual(bench.errors, []);
  } catch (error) {
    await bench.screenshot("failure").catch(() => {});
    throw error;
  } finally {
    await bench.close();
  }
});
