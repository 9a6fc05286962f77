// Conversations in the browser against the real daemon and the real Claude
// program on the loopback model service: an answer streams in, the thread is
// rewound to a message, a file write is approved and lands, another is
// declined and does not.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

test("Claude answers a message in the page, and its file writes wait for approval", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-claude"), async (bench) => {
    const { page } = bench;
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

    // Rewind to the second message: the session forks before it, the text
    // comes back to the composer, and the next answer lands in the fork.
    await log.getByRole("button", { name: "Rewind to “say Second answer.”" }).click();
    const rewind = page.getByRole("dialog", { name: "Rewind the conversation?" });
    await rewind.getByRole("button", { name: "Rewind" }).click();
    await rewind.waitFor({ state: "detached", timeout: 60000 });
    await log.getByText("Second answer.", { exact: true }).waitFor({ state: "detached" });
    await valueBecomes(page.getByRole("textbox", { name: "Message" }), "say Second answer.");
    await send(page, "say After the rewind.");
    await log.getByText("After the rewind.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await log.getByText("Hello from the page test.", { exact: true }).waitFor();
    // The agent continued from the fork: the dropped turn is not in its context.
    const resumed = bench.model.requests.filter((r) => JSON.stringify(r.body ?? {}).includes("say After the rewind."));
    assert.ok(resumed.length > 0);
    for (const r of resumed) {
      const body = JSON.stringify(r.body);
      assert.ok(body.includes("say Hello from the page test."), "the first turn stays");
      assert.equal(body.includes("say Second answer."), false, "the rewound turn is gone");
    }
    await bench.screenshot("rewound");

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
    // Said once, on the change's card; not again in red.
    await approvals.getByText("declined", { exact: true }).first().waitFor();
    assert.equal(await approvals.getByRole("alert").count(), 0, "a declined change is shown as a failure too");
    await bench.screenshot("declined");

    // Stop ends a turn the model holds open, and the agent hangs up on it.
    await newConversation(page, "Claude");
    await send(page, "hold");
    await bench.model.waitForHeld();
    await bench.screenshot("held");
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await turnEnded(page);
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
    await bench.model.waitForNoneHeld();
    await bench.screenshot("stopped");
    assert.deepEqual(bench.errors, []);
  });
});
