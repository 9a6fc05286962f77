// A conversation's access mode stays with the conversation: its address
// opened in another browser, and a reload of this one, show the mode it ran
// in, not the settings' mode for new conversations (Full access here); a
// change made in the other browser reaches this one while it stays open.
// Two pages of one browser: a conversation made in one is listed at once in
// the other's sidebar and Home; one deleted in one page says so in the
// other, whose next message is refused in words and makes nothing again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { join } from "node:path";
import { checkAccessibility, valueBecomes, withBench } from "./support.mjs";

test("another browser opening a conversation finds it in its access mode", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversation-access-kept", { settings: { defaultAccessMode: "full-access" } }), async (bench) => {
    const { page, token } = bench;
    const log = await newConversation(page, "Claude", "Ask first");
    const mode = page.getByRole("combobox", { name: "Access mode" });
    await send(page, "say Asked first.");
    await log.getByText("Asked first.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    // The address names the session once the agent has named it.
    await page.waitForURL((url) => /\/s\/claude\//.test(url.pathname), { timeout: 60000 });
    const address = page.url();
    await valueBecomes(mode, "default");
    await bench.screenshot("ask-first");

    // A new conversation still starts in the settings' mode.
    await newConversation(page, "Claude");
    await valueBecomes(mode, "full-access");

    // Another browser, signed in with the token, opens the bookmark.
    const context = await page.context().browser().newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const other = await context.newPage();
      await other.goto(address);
      await other.waitForURL((url) => url.pathname === "/login");
      await other.getByRole("textbox", { name: "Access Token" }).fill(token);
      await other.getByRole("button", { name: "Connect" }).click();
      await other.waitForURL(address);
      await other.getByRole("log", { name: "Conversation" }).getByText("Asked first.", { exact: true }).waitFor({ timeout: 60000 });
      const otherMode = other.getByRole("combobox", { name: "Access mode" });
      await valueBecomes(otherMode, "default", "the other browser shows another access mode");
      assert.equal(await otherMode.locator("option:checked").textContent(), "Ask first");
      await other.screenshot({ path: join(process.env.TOLVEX_TEST_OUTPUT ?? bench.root, "conversation-access-kept", "other-browser.png") });
      await checkAccessibility(other, "the bookmark in another browser");

      // A change made in the other browser reaches this one, open on the
      // same session, without a reload; and it is what a reload finds.
      await page.goto(address);
      await page.getByRole("log", { name: "Conversation" }).getByText("Asked first.", { exact: true }).waitFor({ timeout: 60000 });
      await valueBecomes(mode, "default");
      await otherMode.selectOption({ label: "Read only" });
      await waitForKeptMode(bench, "read-only");
      // The page reads the kept choices again every few seconds while it is shown.
      await valueBecomes(mode, "read-only");
      await bench.screenshot("followed-other-browser");
    } finally {
      await context.close();
    }
    await page.goto(address);
    await page.getByRole("log", { name: "Conversation" }).getByText("Asked first.", { exact: true }).waitFor({ timeout: 60000 });
    await valueBecomes(page.getByRole("combobox", { name: "Access mode" }), "read-only");
    await bench.screenshot("reloaded");
    await twoPages(bench);
    assert.deepEqual(bench.errors, []);
  });
});

// How long a list may take to show what the catalog holds: its reads wait
// up to five and a half seconds for a session just answered.
const LISTED_MS = 20000;

async function twoPages(bench) {
  const { page, token } = bench;
  const [ws] = await bench.rpc.call("list_workspaces");
  const rows = (p) => p.getByRole("list", { name: `Conversations of ${ws.name}` }).getByRole("button");
  const second = await page.context().newPage();
  await second.goto(`${bench.origin}/app?token=${encodeURIComponent(token)}`);
  await second.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
  await rows(second).filter({ hasText: "say Asked first." }).waitFor({ timeout: LISTED_MS });
  await second.getByRole("tab", { name: "Home" }).click();
  const recent = second.getByRole("region", { name: "Recent sessions" });
  await recent.getByRole("button", { name: /say Asked first\./ }).waitFor({ timeout: LISTED_MS });

  // Made in the first page: listed in the second's sidebar and Home at once.
  const log = await newConversation(page, "Claude", "Ask first");
  await send(page, "say Made in the first page.");
  await log.getByText("Made in the first page.", { exact: true }).waitFor({ timeout: 90000 });
  await turnEnded(page);
  await rows(second).filter({ hasText: "say Made in the first page." }).waitFor({ timeout: LISTED_MS });
  await recent.getByRole("button", { name: /say Made in the first page\./ }).waitFor({ timeout: LISTED_MS });
  const shot = (name) => second.screenshot({ path: join(process.env.TOLVEX_TEST_OUTPUT ?? bench.root, "conversation-access-kept", `second-${name}.png`) });
  await shot("listed");
  await checkAccessibility(second, "the second page's Home with the first page's conversation");

  // The second page opens "say Asked first."; the first page deletes it.
  await rows(second).filter({ hasText: "say Asked first." }).click();
  const secondLog = second.getByRole("log", { name: "Conversation" });
  await secondLog.getByText("Asked first.", { exact: true }).waitFor({ timeout: 60000 });
  const sessionId = (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id })).data.find((e) => e.title === "say Asked first.").sessionId;
  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("region", { name: "Recent sessions" }).getByRole("button", { name: "All sessions" }).click();
  const sessions = page.getByRole("region", { name: "Sessions" });
  await sessions.getByRole("button", { name: "Actions for say Asked first." }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete this session?" });
  await confirm.getByRole("button", { name: "Delete" }).click();
  await confirm.waitFor({ state: "detached" });

  // Brought back, the second page says the conversation was deleted there.
  // (Headless pages never lose the focus: the window's focus event is what
  // a person's return to it sends.)
  await second.bringToFront();
  await second.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
  await second.getByRole("status").filter({ hasText: "This conversation was deleted in another page or window." }).waitFor({ timeout: 10000 });
  // The second page's next message is refused in words and stays in its box;
  // the deleted session is not made again.
  const box = second.getByRole("textbox", { name: "Message" });
  await send(second, "say Made again.");
  await second.getByRole("status").filter({ hasText: "This conversation was deleted in another page or window." }).waitFor({ timeout: 30000 });
  await second.getByRole("status").filter({ hasText: "The message was not sent: it is back in the message box." }).waitFor();
  await valueBecomes(box, "say Made again.");
  // Nor is it listed there any more.
  await rows(second).filter({ hasText: "say Asked first." }).waitFor({ state: "detached", timeout: LISTED_MS });
  await shot("refused");
  const listed = await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id, query: { status: "all" } });
  assert.equal(listed.data.some((e) => e.sessionId.endsWith(sessionId) || e.title === "say Made again."), false, "the deleted session came back");
  assert.equal(bench.model.requests.some((r) => JSON.stringify(r.body ?? r).includes("Made again")), false, "the message reached the agent");
  await checkAccessibility(second, "a conversation deleted in another page");

  // In Chinese, the same; its New conversation opens one to go on in.
  await second.getByRole("button", { name: "Settings", exact: true }).click();
  await second.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
  await second.keyboard.press("Escape");
  const gone = second.getByRole("status").filter({ hasText: "此对话已在另一个页面或窗口中删除。" });
  await gone.waitFor({ timeout: 30000 });
  await shot("zh-deleted");
  await gone.getByRole("button", { name: "新对话" }).click();
  await second.getByRole("log", { name: "对话" }).waitFor();
  await shot("zh-new-conversation");
  await checkAccessibility(second, "the new conversation after a deletion elsewhere, in Chinese");
  await second.close();
}

// Until the daemon's composer store keeps `mode` for a session.
async function waitForKeptMode(bench, mode) {
  const until = Date.now() + 30000;
  for (;;) {
    const doc = (await bench.rpc.call("client_store_read", { store: "composer" })) ?? {};
    if (Object.entries(doc).some(([name, v]) => name.startsWith("choiceOf:") && v?.accessMode === mode)) return;
    if (Date.now() > until) throw new Error(`the daemon keeps no session in ${mode}: ${JSON.stringify(doc)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
