// A model OpenCode refuses, chosen for a conversation: the turn's failure
// names the model in the page's language, and the next message, with a
// model OpenCode has, runs with that model and is answered.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

test("a model OpenCode refuses is named, and the next chosen model answers", { timeout: 360000 }, async () => {
  await withBench(await startConversationBench("opencode-refused-model"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "OpenCode", null, "openai/gpt-5.3-codex");
    await send(page, "say Hello from the refused model.");
    const refused = page.getByRole("alert").filter({ hasText: 'OpenCode refused the model "openai/gpt-5.3-codex": it is not one of the models OpenCode offers here.' });
    await refused.waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.equal(await page.getByText(/Unexpected server error/).count(), 0, "OpenCode's own words that name no model");
    await bench.screenshot("refused-model");
    assert.deepEqual(serious(await bench.accessible("a turn refused for its model")), []);
    // The same sentence in Chinese.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await page.getByRole("alert").filter({ hasText: "OpenCode 拒绝了模型“openai/gpt-5.3-codex”" }).waitFor();
    await bench.screenshot("refused-model-zh");
    await page.getByRole("button", { name: "设置" }).click();
    await page.getByRole("dialog", { name: "设置" }).getByRole("combobox", { name: "语言" }).selectOption("en");
    await page.keyboard.press("Escape");
    await refused.waitFor();

    // The field emptied: the next message runs with OpenCode's configured model.
    const field = page.getByRole("combobox", { name: "Model" });
    await field.fill("");
    await page.keyboard.press("Escape");
    await send(page, "say Hello from the configured model.");
    await log.getByText("Hello from the configured model.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);

    // Another model chosen: the next message runs with it.
    await field.fill("fake/fake-model");
    await page.keyboard.press("Escape");
    await send(page, "say Hello from the chosen model.");
    await log.getByText("Hello from the chosen model.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await bench.screenshot("chosen-model-answers");

    // After a reload the conversation goes on with the model it shows.
    await page.reload();
    await log.getByText("Hello from the chosen model.", { exact: true }).waitFor({ timeout: 60000 });
    await send(page, "say Hello after the reload.");
    await log.getByText("Hello after the reload.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.deepEqual(bench.errors, []);
  });
});

// The user texts of an OpenCode agent request (its title requests carry no tools).
function userTexts(request) {
  return (request.body.messages ?? []).filter((m) => m.role === "user").map((m) => JSON.stringify(m.content));
}

test("a model OpenCode refuses leaves the conversation in its session, with its history", { timeout: 480000 }, async () => {
  await withBench(await startConversationBench("opencode-refused-keeps-session"), async (bench) => {
    const { page, model } = bench;
    const log = await newConversation(page, "OpenCode");
    for (const n of ["First", "Second", "Third"]) {
      await send(page, `say ${n} answer.`);
      await log.getByText(`${n} answer.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
    }
    await page.waitForURL((url) => /\/s\/opencode\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    const place = new URL(page.url()).pathname;
    const titles = () => model.requests.filter((r) => r.url.includes("/chat/completions") && !r.body.tools).length;
    const titlesBefore = titles();

    const field = page.getByRole("combobox", { name: "Model" });
    await field.fill("openai/gpt-5.3-codex");
    await page.keyboard.press("Escape");
    await send(page, "say Refused answer.");
    await page.getByRole("alert").filter({ hasText: 'OpenCode refused the model "openai/gpt-5.3-codex"' }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await field.fill("");
    await page.keyboard.press("Escape");
    await send(page, "say Fifth answer.");
    await log.getByText("Fifth answer.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);

    // The last turn reached the model with the conversation's history, in
    // its own session: no new session was made for it (OpenCode names each
    // new one first), and the page stayed where it was.
    const last = model.requests.filter((r) => r.url.includes("/chat/completions") && r.body.tools).at(-1);
    const users = userTexts(last);
    assert.ok(users.length >= 4, `the model got ${users.length} user messages: ${users.join(" | ")}`);
    assert.match(users[0], /First answer/);
    assert.match(users.at(-1), /Fifth answer/);
    assert.equal(titles(), titlesBefore, "a new OpenCode session was made");
    assert.equal(new URL(page.url()).pathname, place, "the conversation moved");

    // Over a reload the earlier turns are there, and the next turn goes on.
    await page.reload();
    const reloaded = page.getByRole("log", { name: "Conversation" });
    await reloaded.getByText("First answer.", { exact: true }).waitFor({ timeout: 60000 });
    await reloaded.getByText("Fifth answer.", { exact: true }).waitFor({ timeout: 60000 });
    await bench.screenshot("refused-model-history-kept");
    assert.deepEqual(serious(await bench.accessible("a conversation after a refused model, reloaded")), []);
    await send(page, "say After the reload.");
    await reloaded.getByText("After the reload.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.equal(titles(), titlesBefore, "a new OpenCode session was made after the reload");
    assert.equal(new URL(page.url()).pathname, place);
    assert.deepEqual(bench.errors, []);
  });
});
