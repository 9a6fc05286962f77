// Words a person meets in the first hour, in the browser against the real
// daemon with the agents answering a loopback model: Home names the agent of
// a session as "Claude"; the All sessions tab reads in the page's language
// when that changes, and so do the tab and sidebar row of an OpenCode session
// that has only OpenCode's placeholder name; a stored OpenCode conversation opened while OpenCode is
// turned off says so once, keeps what is typed, and shows its past once OpenCode
// is on again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { becomes, valueBecomes, withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

async function openSettings(page) {
  await page.getByRole("button", { name: /^(Settings|设置)$/ }).click();
  return page.getByRole("dialog", { name: /^(Settings|设置)$/ });
}

// Turns OpenCode on or off in Settings → Agents, saved.
async function setOpenCode(page, on) {
  const dialog = await openSettings(page);
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
  const box = dialog.getByRole("checkbox", { name: "OpenCode enabled" });
  await box.setChecked(on);
  const form = box.locator("xpath=ancestor::form");
  await form.getByRole("button", { name: "Save", exact: true }).click();
  await form.getByRole("status").filter({ hasText: "Saved." }).waitFor();
  await page.keyboard.press("Escape");
}

test("the first hour's words: agent names, tab labels, an agent turned off", { timeout: 360000 }, async () => {
  await withBench(await startConversationBench("first-hour-words"), async (bench) => {
    const { page } = bench;
    const tabs = page.getByRole("tablist", { name: "proj" });

    // Home names the agent of a session by its name.
    const log = await newConversation(page, "Claude");
    await send(page, "say Hello from Claude.");
    await log.getByText("Hello from Claude.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await tabs.getByRole("tab", { name: "Home" }).click();
    const recent = page.getByRole("region", { name: "Recent sessions" });
    const row = recent.getByRole("button", { name: /Hello from Claude/ });
    await row.waitFor({ timeout: 30000 });
    await row.getByText("Claude", { exact: true }).waitFor();
    assert.equal(await row.getByText("claude", { exact: true }).count(), 0, "the agent's id shown in place of its name");
    await bench.screenshot("home-agent-names");

    // The All sessions tab, opened in English, reads in Chinese once the page does.
    await recent.getByRole("button", { name: "All sessions" }).click();
    await tabs.getByRole("tab", { name: "All sessions" }).waitFor();
    const settings = await openSettings(page);
    await settings.getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await tabs.getByRole("tab", { name: "全部会话" }).waitFor();
    assert.equal(await tabs.getByRole("tab", { name: "All sessions" }).count(), 0);
    await tabs.getByRole("tab", { name: "主页" }).click();
    const recentZh = page.getByRole("region", { name: "最近的会话" });
    await recentZh.getByRole("button", { name: /Hello from Claude/ }).getByText("Claude", { exact: true }).waitFor();
    await bench.screenshot("zh-tabs-and-home");
    assert.deepEqual(serious(await bench.accessible("Chinese Home and tabs")), []);
    const back = await openSettings(page);
    await back.getByRole("combobox", { name: "语言" }).selectOption("en");
    await page.keyboard.press("Escape");
    await tabs.getByRole("tab", { name: "Home" }).waitFor();

    // A stored OpenCode conversation, opened while OpenCode is off. The
    // model gives it no title, so OpenCode keeps its placeholder name.
    const openLog = await newConversation(page, "OpenCode");
    await send(page, "untitled say Hello from OpenCode.");
    await openLog.getByText("Hello from OpenCode.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);

    // That name is the page's own words: its tab and its sidebar row say it
    // in the page's language, and again at once when the language changes.
    // Each language as the page switches to it: the language box's name
    // before the switch, then the sidebar list's and the session's names.
    const languages = [
      { language: "zh", box: "Language", sidebar: "proj 的对话", title: / 的 OpenCode 会话$/, other: /^OpenCode session of / },
      { language: "en", box: "语言", sidebar: "Conversations of proj", title: /^OpenCode session of /, other: / 的 OpenCode 会话$/ },
    ];
    const sidebarTitles = (name) => page.getByRole("list", { name }).getByRole("button").allInnerTexts();
    await page.getByRole("list", { name: "Conversations of proj" }).getByRole("button", { name: /^OpenCode session of / }).waitFor({ timeout: 60000 });
    await tabs.getByRole("tab", { name: /^OpenCode session of / }).waitFor({ timeout: 30000 });
    for (const { language, box, sidebar, title, other } of languages) {
      const settings = await openSettings(page);
      await settings.getByRole("combobox", { name: box }).selectOption(language);
      await page.keyboard.press("Escape");
      await tabs.getByRole("tab", { name: title }).waitFor();
      assert.equal(await tabs.getByRole("tab", { name: other }).count(), 0, `a tab still named in the other language after switching to ${language}`);
      const names = async () => {
        const shown = await sidebarTitles(sidebar);
        return shown.some((t) => title.test(t)) && !shown.some((t) => other.test(t));
      };
      await becomes(names, true, `the sidebar names the session in ${language}`);
      if (language === "zh") await bench.screenshot("opencode-placeholder-zh");
    }
    await page.waitForURL((url) => /\/s\/opencode\//.test(url.pathname), { timeout: 60000 });
    const address = page.url();
    await setOpenCode(page, false);
    await page.goto(address);
    await page.getByText(/^OpenCode is turned off in Settings → Agents\./).waitFor();
    assert.equal(await page.getByText("Send a message to start.").count(), 0);
    // Its past was asked for and refused: the sentence above says why, once.
    await page.getByRole("status").filter({ hasText: "Loading the session…" }).waitFor({ state: "detached" });
    assert.equal(await page.getByText(/turned off in Settings → Agents/).count(), 1, "the agent being off is said twice");
    assert.equal(await page.getByRole("alert").count(), 0, "a red line beside the agent's off sentence");
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("say Kept while off.");
    await box.press("Enter");
    await valueBecomes(box, "say Kept while off.", "the typed text is kept");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await bench.screenshot("opencode-off");
    assert.deepEqual(serious(await bench.accessible("a conversation whose agent is off")), []);

    // On again: the past shows, and the typed text is still there to send.
    await setOpenCode(page, true);
    await page.getByRole("log", { name: "Conversation" }).getByText("Hello from OpenCode.", { exact: true }).waitFor({ timeout: 60000 });
    await valueBecomes(box, "say Kept while off.");
    await bench.screenshot("opencode-on-again");
    assert.deepEqual(bench.errors, []);
  });
});
