// A conversation archived with its key in a browser against the real daemon,
// the real claude and the loopback model, then brought back with Undo on the
// notice: its tab and transcript return and the catalog holds it unarchived.
// The notice, made in English, reads in Chinese once the page does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

// Settings → Language, from either language.
async function chooseLanguage(page, language) {
  await page.getByRole("button", { name: /^(Settings|设置)$/ }).click();
  const settings = page.getByRole("dialog", { name: /^(Settings|设置)$/ });
  await settings.getByRole("combobox", { name: /^(Language|语言)$/ }).selectOption(language);
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
}

// The controls of the page's notices in the keyboard's order, by name.
const noticeControls = (page) =>
  page.evaluate(() => [...document.querySelectorAll(".notices button")].filter((b) => b.tabIndex >= 0).map((b) => (b.getAttribute("aria-label") ?? b.textContent).trim()));

// Walks on with Tab from where the focus is: the first two controls of the
// Notifications region it reaches.
async function firstNoticeControls(page) {
  const reached = [];
  for (let step = 0; step < 60 && reached.length < 2; step++) {
    await page.keyboard.press("Tab");
    const at = await page.evaluate(() => {
      const e = document.activeElement;
      return e?.closest(".notices") ? (e.getAttribute("aria-label") ?? e.textContent).trim() : null;
    });
    if (at) reached.push(at);
  }
  return reached;
}

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

function archiveMarks(bench, workspaceId) {
  const file = join(bench.root, "data", "session-management", "workspaces", `${workspaceId}.json`);
  return existsSync(file) ? Object.keys(JSON.parse(readFileSync(file, "utf8")).archivedAtBySessionId ?? {}) : [];
}

test("an archive by key is undone from its notice", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("archive-undo"), async (bench) => {
    const { page } = bench;
    const [ws] = await bench.rpc.call("list_workspaces");
    let log = await newConversation(page, "Claude");
    await send(page, "say Keep me around.");
    await log.getByText("Keep me around.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page);
    const tab = page.getByRole("tab", { name: /say Keep me around/ });
    await tab.waitFor();
    const [entry] = (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id })).data;
    const bare = entry.sessionId.replace(/^claude:/, "");

    // The key, away from any text field (which keeps it for its own text).
    await tab.focus();
    await page.keyboard.press("Control+Alt+a");
    const notice = page.getByRole("status").filter({ hasText: /was archived\./ });
    await notice.waitFor({ timeout: 60000 });
    await tab.waitFor({ state: "detached" });
    assert.match(await notice.innerText(), /^“say Keep me around\.” was archived\./);
    // The keyboard goes on from the tab now selected, not from the page's start.
    const selected = page.getByRole("tablist", { name: "proj" }).getByRole("tab", { selected: true });
    await selected.and(page.locator(":focus")).waitFor();
    assert.ok(archiveMarks(bench, ws.id).some((key) => key.includes(bare)), "the key did not archive the session");
    await bench.screenshot("archived-by-key");
    // The notice is announced in the Notifications region (a landmark a
    // screen reader jumps to), Undo in its words. Walking on with Tab from
    // the tab, the first notice control reached is its Undo, then its
    // Dismiss, even with an earlier notice (the workspace's "Added") still
    // standing.
    await page.getByRole("region", { name: "Notifications" }).getByRole("status").filter({ hasText: /was archived\./ }).getByRole("button", { name: "Undo" }).waitFor();
    assert.deepEqual(await firstNoticeControls(page), ["Undo", "Dismiss"]);
    assert.equal((await noticeControls(page))[0], "Undo");

    // The notice stands for ten seconds: the language changes meanwhile.
    await chooseLanguage(page, "zh");
    const noticeZh = page.getByRole("status").filter({ hasText: /已归档。/ });
    await noticeZh.waitFor();
    assert.match(await noticeZh.innerText(), /^“say Keep me around\.”已归档。/);
    assert.equal(await page.getByRole("status").filter({ hasText: /was archived\./ }).count(), 0, "the notice kept its English");
    await bench.screenshot("archived-notice-zh");
    assert.deepEqual(serious(await bench.accessible("an archive's notice in Chinese")), []);
    assert.deepEqual((await noticeControls(page)).slice(0, 2), ["撤销", "关闭提示"]);
    await noticeZh.getByRole("button", { name: "撤销" }).click();
    await chooseLanguage(page, "en");

    await tab.waitFor({ timeout: 60000 });
    await tab.click();
    log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Keep me around.", { exact: true }).waitFor({ timeout: 60000 });
    // Unarchived in the catalog (the tab returns only after that): the mark
    // is gone and the list has it again.
    assert.equal(archiveMarks(bench, ws.id).some((key) => key.includes(bare)), false, "Undo left the session archived");
    const active = (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id })).data.map((e) => e.sessionId);
    assert.deepEqual(active, [entry.sessionId]);
    await bench.screenshot("archive-undone");

    // The key in the message box, where the focus is after a reply: it
    // types nothing there, so it archives as anywhere else, and the box
    // keeps no stray letter.
    const box = page.getByRole("textbox", { name: "Message" });
    await box.click();
    await page.keyboard.type("a thought");
    await page.keyboard.press("Control+Alt+a");
    await page.getByRole("status").filter({ hasText: /was archived\./ }).first().waitFor({ timeout: 60000 });
    await tab.waitFor({ state: "detached" });
    assert.ok(archiveMarks(bench, ws.id).some((key) => key.includes(bare)), "the key in the message box did not archive the session");
    assert.deepEqual(bench.errors, []);
  });
});
