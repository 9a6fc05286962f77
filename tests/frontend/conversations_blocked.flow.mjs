// A command Claude refuses in "Ask first", in the browser against the real
// daemon and a real Claude: the command is marked failed, never done, and the
// block says in words what happened, with its suggested way on one click
// away.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("a command Claude refuses is marked failed and offers the way on", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-blocked"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Claude", "Ask first");
    await send(page, "run python3 refused-here.py");
    const block = log.getByRole("status").filter({ hasText: "Claude refused to run the command" });
    await block.waitFor({ timeout: 90000 });
    await turnEnded(page);
    await block.getByText(/cannot be answered from here/).waitFor();
    const command = log.getByRole("group", { name: /python3 refused-here.py/ });
    await command.getByText("failed", { exact: true }).waitFor();
    assert.equal(await command.getByText("done", { exact: true }).count(), 0, "a refused command is never done");
    await bench.screenshot("blocked");
    const fullAccess = block.getByRole("button", { name: "Switch to Full access" });
    if (process.getuid?.() === 0) {
      // Claude refuses Full access to root (outside its own sandbox switch):
      // the block never offers a way that leads to the same refusal.
      assert.equal(await fullAccess.count(), 0, "root is not offered Full access");
    } else {
      await fullAccess.click();
      assert.equal(await page.getByRole("combobox", { name: "Access mode" }).locator("option:checked").textContent(), "Full access");
    }
    assert.deepEqual(bench.errors, []);
  });
});
