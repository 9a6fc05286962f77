// The composer as its settings make it, in the browser with the real Claude:
// the writing helpers turned on in Settings → Agents continue a list and
// open a code fence; the model and effort chosen in one conversation start
// the next one and show in Settings; with steering on, a message sent during
// a turn stops it and goes at once; Ctrl and a click copy an answer's code
// block.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

async function openAgentsSettings(page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
  return settings;
}

// Sets one field of the settings form that holds it and saves that form.
async function saveField(settings, label, set) {
  const field = settings.getByLabel(label, { exact: true });
  await set(field);
  const form = field.locator("xpath=ancestor::form");
  await form.getByRole("button", { name: "Save" }).click();
  await form.getByRole("status").filter({ hasText: "Saved." }).waitFor();
}

test("the composer follows its writing, memory and steering settings", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-writing"), async (bench) => {
    const { page } = bench;
    let settings = await openAgentsSettings(page);
    await saveField(settings, "Writing helpers", (f) => f.selectOption({ label: "All on (Markdown)" }));
    await saveField(settings, "Steer a running turn from the composer (experimental)", (f) => f.check());
    await saveField(settings, "Ctrl (⌘) and a click copy an answer's code block", (f) => f.check());
    await bench.screenshot("composer-settings");
    await settings.getByRole("button", { name: "Close" }).first().click();
    await settings.waitFor({ state: "detached" });
    assert.equal((await bench.rpc.call("get_app_settings")).composerEditorPreset, "markdown");

    const log = await newConversation(page, "Claude");
    const box = page.getByRole("textbox", { name: "Message" });
    await box.click();
    // Shift+Enter makes the new line (Enter sends): the list goes on, and an
    // empty item ends it.
    await box.pressSequentially("steps:");
    await box.press("Shift+Enter");
    await box.pressSequentially("- one");
    await box.press("Shift+Enter");
    await valueBecomes(box, "steps:\n- one\n- ");
    await box.press("Shift+Enter");
    await valueBecomes(box, "steps:\n- one\n");
    // "```ts" and Space open a fence with the caret inside it.
    await box.pressSequentially("```ts");
    await box.press(" ");
    await box.pressSequentially("let x = 1;");
    await valueBecomes(box, "steps:\n- one\n```ts\nlet x = 1;\n```");
    await bench.screenshot("fence");
    await box.fill("");

    // The model and effort chosen here are the next conversation's.
    await page.getByRole("combobox", { name: "Model" }).fill("claude-remembered-1");
    await page.getByRole("combobox", { name: "Reasoning effort" }).selectOption({ label: "High" });
    await send(page, "say Remembered.");
    await log.getByText("Remembered.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.ok(bench.model.requests.some((r) => r.body?.model === "claude-remembered-1"), "the chosen model reached Claude");
    // The settings keep them once the composer's save has gone through.
    let saved = await bench.rpc.call("get_app_settings");
    while (saved.lastComposerModelId !== "claude-remembered-1" || saved.lastComposerReasoningEffort !== "high") {
      await page.waitForTimeout(100);
      saved = await bench.rpc.call("get_app_settings");
    }
    await newConversation(page, "Claude");
    await valueBecomes(page.getByRole("combobox", { name: "Model" }), "claude-remembered-1");
    await valueBecomes(page.getByRole("combobox", { name: "Reasoning effort" }), "high");

    // Steering: the held turn stops and the new message is answered.
    const next = page.getByRole("log", { name: "Conversation" });
    await send(page, "hold");
    await bench.model.waitForHeld();
    await box.fill("say Steered here.");
    await page.getByRole("button", { name: "Steer" }).click();
    await next.getByText("Steered here.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.screenshot("steered");

    // Ctrl and a click on an answer's code block copy the block.
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await send(page, "codeblock");
    const block = next.locator("pre.md-code").filter({ hasText: "echo copied-from-block" });
    await block.waitFor({ timeout: 90000 });
    await turnEnded(page);
    await block.click({ modifiers: ["Control"] });
    await page.getByText("Copied", { exact: true }).waitFor();
    assert.equal((await page.evaluate(() => navigator.clipboard.readText())).trim(), "echo copied-from-block");

    settings = await openAgentsSettings(page);
    await valueBecomes(settings.getByLabel("Model of new conversations (the last one chosen)", { exact: true }), "claude-remembered-1");
    await settings.getByLabel("Writing helpers", { exact: true }).scrollIntoViewIfNeeded();
    await bench.screenshot("settings-remembered");
    assert.deepEqual(bench.errors, []);
  });
});
