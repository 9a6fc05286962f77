// A newcomer's Gemini in a folder it does not trust yet: the first message
// is answered with what the person can do about it, in the page's words
// (not Gemini's flag and variable); once the folder is trusted the same
// conversation answers, goes on in one Gemini session, and still does so
// after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

async function setLanguage(page, from, to) {
  const names = { en: ["Settings", "Language"], zh: ["设置", "语言"] }[from];
  await page.getByRole("button", { name: names[0] }).click();
  await page.getByRole("dialog", { name: names[0] }).getByRole("combobox", { name: names[1] }).selectOption(to);
  await page.keyboard.press("Escape");
}

test("a Gemini conversation started in an untrusted folder answers once the folder is trusted", { timeout: 420000 }, async () => {
  await withBench(await startConversationBench("gemini-untrusted-folder", { untrustedGemini: true }), async (bench) => {
    const { page, model } = bench;
    const log = await newConversation(page, "Gemini");
    await send(page, "say Hello from a trusted folder.");
    const said = page.getByRole("alert").filter({ hasText: "Gemini does not trust this folder yet, so it did not answer." });
    await said.waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await said.getByText(/in this folder's Terminal tab, run gemini/).waitFor();
    assert.equal(await log.getByText(/--skip-trust|GEMINI_CLI_TRUST_WORKSPACE/).count(), 0, "Gemini's flag and variable are shown");
    await bench.screenshot("gemini-untrusted");
    assert.deepEqual(serious(await bench.accessible("a Gemini turn refused in an untrusted folder")), []);
    await setLanguage(page, "en", "zh");
    await page.getByRole("alert").filter({ hasText: "Gemini 尚未信任此文件夹，因此没有回答。" }).waitFor();
    await bench.screenshot("gemini-untrusted-zh");
    await setLanguage(page, "zh", "en");
    await said.waitFor();

    // Trusted as Gemini's own question does it: the folder kept in its list.
    mkdirSync(join(bench.home, ".gemini"), { recursive: true });
    writeFileSync(join(bench.home, ".gemini/trustedFolders.json"), JSON.stringify({ [bench.repo]: "TRUST_FOLDER" }));
    await send(page, "say Hello from a trusted folder.");
    await log.getByText("Hello from a trusted folder.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.equal(await log.getByText(/Error resuming session/).count(), 0);
    await send(page, "say The same session goes on.");
    await log.getByText("The same session goes on.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    const asked = model.requests.filter((r) => r.url.includes(":streamGenerateContent")).at(-1);
    assert.match(JSON.stringify(asked.body.contents), /Hello from a trusted folder/, "the second turn went without the first");

    await page.reload();
    const reloaded = page.getByRole("log", { name: "Conversation" });
    await reloaded.getByText("The same session goes on.", { exact: true }).waitFor({ timeout: 60000 });
    await send(page, "say Still answering after the reload.");
    await reloaded.getByText("Still answering after the reload.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    assert.equal(await reloaded.getByText(/Error resuming session/).count(), 0);
    await bench.screenshot("gemini-trusted-answers");
    assert.deepEqual(bench.errors, []);
  });
});
