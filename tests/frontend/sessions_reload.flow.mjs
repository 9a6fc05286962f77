// A conversation over a reload and one row per session: a conversation
// started in the page gets an address of its own, a reload and a bookmark
// opened before the login reopen it in the access mode and effort chosen for
// it, and the sidebar opens it in the tab it came back in; a rewound
// conversation, a Codex review and a kanban card's conversation
// are each listed once in the sidebar and on Home; look-alike titles of two
// workspaces name their workspace; a finished card moves to Done.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { checkAccessibility, makeRepo, valueBecomes, withBench } from "./support.mjs";

const sidebarRows = (page, name) => page.getByRole("list", { name: `Conversations of ${name}` }).getByRole("button");

async function addWorkspace(page, folder) {
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: "Add workspace" }).click();
  const dialog = page.getByRole("dialog", { name: "Add workspace" });
  await dialog.getByRole("textbox", { name: "Folder path" }).fill(folder);
  await dialog.getByRole("button", { name: "Add" }).click();
  await dialog.waitFor({ state: "detached" });
}

// Waits for a list's rows to read as expected (sorted), as a person waits
// for the list to settle; the last rows seen name the fault otherwise.
async function rowsBecome(rows, expected, timeout = 60000) {
  const until = Date.now() + timeout;
  let now = [];
  while (Date.now() < until) {
    now = (await rows.allTextContents()).map((r) => r.trim()).sort();
    if (JSON.stringify(now) === JSON.stringify([...expected].sort())) return;
    await rows.page().waitForTimeout(250);
  }
  assert.deepEqual(now, [...expected].sort());
}

test("a conversation keeps its address, access mode and effort over a reload and through the login", { timeout: 400000 }, async () => {
  await withBench(await startConversationBench("sessions-reload"), async (bench) => {
    const { page, origin, token } = bench;
    const log = await newConversation(page, "Claude", "Read only");
    await page.getByRole("combobox", { name: "Reasoning effort" }).selectOption({ label: "High" });
    // Before its first answer the conversation has no session to name.
    assert.match(new URL(page.url()).pathname, /^\/app\/w\/[^/]+$/);
    await send(page, "say Kept across reloads.");
    await log.getByText("Kept across reloads.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await page.waitForURL((url) => /^\/app\/w\/[^/]+\/s\/claude\/[0-9a-f-]{36}$/.test(url.pathname));
    const address = page.url();
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    await sidebarRows(page, ws.name).filter({ hasText: "say Kept across reloads." }).waitFor();

    const reopened = async (label) => {
      await page.getByRole("log", { name: "Conversation" }).getByText("Kept across reloads.", { exact: true }).waitFor({ timeout: 60000 });
      await valueBecomes(page.getByRole("combobox", { name: "Access mode" }), "read-only", label);
      assert.equal(await page.getByRole("combobox", { name: "Reasoning effort" }).locator("option:checked").textContent(), "High", label);
      assert.equal(await page.getByRole("tab", { name: /say Kept across reloads/ }).getAttribute("aria-selected"), "true", label);
    };
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    assert.equal(page.url(), address);
    await reopened("after a reload");
    await bench.screenshot("reloaded");

    // A bookmark opened in a browser that has not signed in: the login page,
    // then the same conversation.
    const context = await page.context().browser().newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const other = await context.newPage();
      await other.goto(address);
      await other.waitForURL((url) => url.pathname === "/login");
      assert.equal(new URL(other.url()).searchParams.get("next"), new URL(address).pathname);
      await other.getByRole("textbox", { name: "Access Token" }).fill(token);
      await other.getByRole("button", { name: "Connect" }).click();
      await other.waitForURL(address);
      await other.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      await other.getByRole("log", { name: "Conversation" }).getByText("Kept across reloads.", { exact: true }).waitFor({ timeout: 60000 });
      await checkAccessibility(other, "bookmark after the login");
      // The login never sends anyone to another site.
      await other.evaluate(() => localStorage.clear());
      await other.goto(`${origin}/login?next=${encodeURIComponent("//example.invalid/app")}`);
      await other.getByRole("textbox", { name: "Access Token" }).fill(token);
      await other.getByRole("button", { name: "Connect" }).click();
      await other.waitForURL((url) => url.origin === origin && url.pathname.startsWith("/app"));
    } finally {
      await context.close();
    }

    // Reloaded while Home is shown, its tab comes back unopened; the sidebar
    // opens the session in that tab, not in a second one.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await page.getByRole("tab", { name: /say Kept across reloads/ }).waitFor();
    await sidebarRows(page, ws.name).filter({ hasText: "say Kept across reloads." }).click();
    await reopened("opened from the sidebar after a reload on Home");
    assert.equal(await page.getByRole("tab", { name: /say Kept across reloads/ }).count(), 1);

    // A rewind continues in another session: the address follows it, the
    // session left is archived, and the sidebar and Home list the conversation once.
    await send(page, "say Second answer.");
    await log.getByText("Second answer.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await log.getByRole("button", { name: "Rewind to “say Second answer.”" }).click();
    const rewind = page.getByRole("dialog", { name: "Rewind the conversation?" });
    await rewind.getByRole("button", { name: "Rewind" }).click();
    await rewind.waitFor({ state: "detached", timeout: 60000 });
    await page.waitForURL((url) => url.href !== address && /\/s\/claude\//.test(url.pathname));
    await send(page, "say After the rewind.");
    await log.getByText("After the rewind.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await rowsBecome(sidebarRows(page, ws.name), ["say Kept across reloads."]);
    await page.getByRole("tab", { name: "Home" }).click();
    const recent = page.getByRole("region", { name: "Recent sessions" });
    await recent.getByRole("button", { name: /say Kept across reloads/ }).first().waitFor();
    assert.equal(await recent.getByRole("button", { name: /say Kept across reloads/ }).count(), 1);
    await bench.screenshot("one-row-after-rewind");

    // The same title in a second workspace: each row names its workspace.
    await addWorkspace(page, makeRepo(bench.root, "other"));
    const log2 = await newConversation(page, "Claude");
    await send(page, "say Kept across reloads.");
    await log2.getByText("Kept across reloads.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await sidebarRows(page, "other").filter({ hasText: "say Kept across reloads. · other" }).waitFor();
    await sidebarRows(page, ws.name).filter({ hasText: `say Kept across reloads. · ${ws.name}` }).waitFor();
    await bench.screenshot("two-workspaces-one-title");
    assert.deepEqual(bench.errors, []);
  });
});

test("a Codex review and a kanban card's conversation are one row each, and the card moves to Done", { timeout: 400000 }, async () => {
  await withBench(await startConversationBench("sessions-one-row"), async (bench) => {
    const { page } = bench;
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    writeFileSync(join(bench.repo, "notes.txt"), "a change to review\n");
    const log = await newConversation(page, "Codex");
    await send(page, "say Ready to review.");
    await log.getByText("Ready to review.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await page.getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Review changes" }).click();
    const dialog = page.getByRole("dialog", { name: "Review the workspace's changes" });
    await dialog.getByRole("radio", { name: "Uncommitted changes" }).check();
    await dialog.getByRole("button", { name: "Start review" }).click();
    await dialog.waitFor({ state: "detached", timeout: 90000 });
    await log.getByRole("region", { name: "Review findings" }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    // The catalog lists the review's own thread, with the thread it ran for.
    for (;;) {
      const listed = (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id })).data;
      if (listed.length === 2) {
        assert.equal(listed.filter((e) => e.parentSessionId).length, 1, JSON.stringify(listed));
        break;
      }
      await page.waitForTimeout(250);
    }

    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Kanban" }).click();
    await page.getByRole("button", { name: "New card" }).click();
    const card = page.getByRole("dialog", { name: "New card" });
    await card.getByRole("textbox", { name: "Title" }).fill("Fix the login page");
    await card.getByRole("textbox", { name: "What the agent should do" }).fill("Say what is wrong.");
    await card.getByRole("button", { name: "Start conversation" }).click();
    // The card moves on to Done as its conversation's turn ends.
    await page.getByRole("list", { name: "Done" }).getByRole("listitem", { name: "Fix the login page" }).waitFor({ timeout: 90000 });
    await page.getByRole("status", { name: /Fix the login page/ }).filter({ hasText: /^Done/ }).waitFor();
    await bench.screenshot("card-done");

    // The review's own thread is no row, before a reload and after it.
    const codexRows = sidebarRows(page, ws.name).filter({ hasText: /Ready to review|Review the current code changes/ });
    await codexRows.first().waitFor({ timeout: 30000 });
    assert.equal(await codexRows.count(), 1, JSON.stringify(await codexRows.allTextContents()));
    // The card's conversation is one row too, although Claude's context probe
    // resumes a copy of its session after the turn.
    const cardRows = sidebarRows(page, ws.name).filter({ hasText: "Fix the login page" });
    await cardRows.first().waitFor({ timeout: 30000 });
    assert.equal(await cardRows.count(), 1);
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await codexRows.first().waitFor({ timeout: 30000 });
    assert.equal(await codexRows.count(), 1, JSON.stringify(await codexRows.allTextContents()));
    await cardRows.first().waitFor({ timeout: 30000 });
    assert.equal(await cardRows.count(), 1);
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    await sessions.getByRole("button", { name: /^(say )?Ready to review/ }).first().waitFor();
    assert.equal(await sessions.getByRole("button", { name: /^Review the current code changes/ }).count(), 0);
    await bench.screenshot("sessions-one-row");
    assert.deepEqual(bench.errors, []);
  });
});
