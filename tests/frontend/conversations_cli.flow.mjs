// Gemini and OpenCode answer in the page through the same engine road as
// Claude, each in a conversation of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("Gemini and OpenCode answer a message in the page", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-cli"), async (bench) => {
    const { page } = bench;
    for (const agent of ["Gemini", "OpenCode"]) {
      const log = await newConversation(page, agent, null, null);
      if (agent === "OpenCode") {
        // No model chosen: OpenCode's own configuration names the loopback
        // model; the Model field offers what OpenCode's providers list.
        const field = page.getByRole("combobox", { name: "Model" });
        assert.equal(await field.getAttribute("placeholder"), "OpenCode's configured model");
        await field.focus();
        await page.getByRole("listbox", { name: "Models" }).getByRole("option", { name: /fake\/fake-model/i }).waitFor({ timeout: 60000 });
        await bench.screenshot("opencode-models");
        await page.keyboard.press("Escape");
        assert.equal(await field.inputValue(), "");
      }
      await send(page, `say Hello from ${agent} in the page.`);
      await log.getByText(`Hello from ${agent} in the page.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
      await bench.screenshot(agent.toLowerCase());
    }
    assert.deepEqual(bench.errors, []);
  });
});
