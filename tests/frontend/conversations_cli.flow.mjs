// Gemini and OpenCode answer in the page through the same engine road as
// Claude, each in a conversation of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

test("Gemini and OpenCode answer a message in the page", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-cli"), async (bench) => {
    const { page } = bench;
    for (const agent of ["Gemini", "OpenCode"]) {
      const log = await newConversation(page, agent, null, null);
      if (agent === "OpenCode") {
        // No model chosen: OpenCode's own configuration names the loopback
        // model; the Model field offers what OpenCode's providers list.
        const field = page.getByRole("combobox", { name: "Model" });
        assert.equal(await field.getAttribute("placeholder"), "Configured model");
        await field.focus();
        await page.getByRole("listbox", { name: "Models" }).getByRole("option", { name: /fake\/fake-model/i }).waitFor({ timeout: 60000 });
        await bench.screenshot("opencode-models");
        await page.keyboard.press("Escape");
        await valueBecomes(field, "");
      }
      await send(page, `say Hello from ${agent} in the page.`);
      await log.getByText(`Hello from ${agent} in the page.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
      await bench.screenshot(agent.toLowerCase());
    }

    // The access mode of new conversations comes from the settings.
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
    await dialog.getByRole("combobox", { name: "Access mode of new conversations" }).selectOption({ label: "Read only" });
    await dialog.getByRole("button", { name: "Save", exact: true }).first().click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).first().waitFor();
    assert.equal((await bench.rpc.call("get_app_settings")).defaultAccessMode, "read-only");
    // The send key: with Ctrl+Enter chosen, Enter adds a line.
    const sendKey = dialog.getByRole("combobox", { name: "Send key" });
    await sendKey.selectOption({ label: "Ctrl+Enter sends, Enter adds a line" });
    await sendKey.locator("xpath=ancestor::form").getByRole("button", { name: "Save", exact: true }).click();
    await sendKey.locator("xpath=ancestor::form").getByRole("status").filter({ hasText: "Saved." }).waitFor();
    assert.equal((await bench.rpc.call("get_app_settings")).composerSendShortcut, "cmd+enter");
    await bench.screenshot("agents-settings");
    await page.keyboard.press("Escape");
    const log = await newConversation(page, "Gemini", null, null);
    await valueBecomes(page.getByRole("combobox", { name: "Access mode" }), "read-only");
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("say Sent with the modifier.");
    await box.press("Enter");
    await valueBecomes(box, "say Sent with the modifier.\n");
    await box.press("Control+Enter");
    await log.getByText("Sent with the modifier.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.deepEqual(bench.errors, []);
  });
});
