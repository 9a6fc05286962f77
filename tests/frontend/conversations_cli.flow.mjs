// Gemini and OpenCode answer in the page through the same engine road as
// Claude, each in a conversation of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("Gemini and OpenCode answer a message in the page", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-cli"), async (bench) => {
    const { page } = bench;
    // OpenCode's default model is not the loopback provider's: it is named.
    for (const [agent, model] of [["Gemini"], ["OpenCode", "fake/fake-model"]]) {
      const log = await newConversation(page, agent, null, model);
      await send(page, `say Hello from ${agent} in the page.`);
      await log.getByText(`Hello from ${agent} in the page.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
      await bench.screenshot(agent.toLowerCase());
    }
    assert.deepEqual(bench.errors, []);
  });
});
