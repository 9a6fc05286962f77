// Past conversations as a person finds them again: a Codex conversation is
// named alike in its tab and in the sidebar; Sessions → "All workspaces"
// lists the OpenCode session and none of the program's own title threads;
// a name given to a Claude conversation stays through a rewind; the sidebar
// offers the rest of a workspace's conversations; a reload brings back
// every open conversation and the Sessions list.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { checkAccessibility, withBench } from "./support.mjs";

const sidebarRows = (page, name) => page.getByRole("list", { name: `Conversations of ${name}` }).getByRole("button");

// Waits until no such row is listed, as a person waits for the list to settle.
async function gone(locator, timeout = 60000) {
  const until = Date.now() + timeout;
  while ((await locator.count()) > 0) {
    if (Date.now() > until) assert.fail(`still listed: ${await locator.allTextContents()}`);
    await locator.page().waitForTimeout(250);
  }
}

// Until exactly one row matches (a session a rewind left behind keeps its
// name until it is archived a moment later).
async function single(locator, timeout = 60000) {
  const until = Date.now() + timeout;
  while ((await locator.count()) !== 1) {
    if (Date.now() > until) assert.fail(`listed ${await locator.count()} times: ${await locator.allTextContents()}`);
    await locator.page().waitForTimeout(250);
  }
}

async function answered(page, log, text) {
  await log.getByText(text, { exact: true }).waitFor({ timeout: 120000 });
  await turnEnded(page, 120000);
}

test("past conversations keep their names, are all listed and reopen after a reload", { timeout: 900000 }, async () => {
  await withBench(await startConversationBench("sessions-history"), async (bench) => {
    const { page } = bench;
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    const rows = sidebarRows(page, ws.name);

    // Codex names the thread from its first message: the sidebar says the same.
    let log = await newConversation(page, "Codex");
    await send(page, "say Hello from codex.");
    await answered(page, log, "Hello from codex.");
    await page.getByRole("tab", { name: /^Hello from codex\./ }).waitFor({ timeout: 120000 });
    await rows.filter({ hasText: /^Hello from codex\.$/ }).waitFor({ timeout: 60000 });
    await gone(rows.filter({ hasText: "say Hello from codex." }));
    await bench.screenshot("codex-named-alike");

    log = await newConversation(page, "OpenCode");
    await send(page, "say Hello from opencode.");
    await answered(page, log, "Hello from opencode.");

    // Claude, named by the person, then rewound: the name stays.
    log = await newConversation(page, "Claude");
    await send(page, "say First from claude.");
    await answered(page, log, "First from claude.");
    await send(page, "say Second from claude.");
    await answered(page, log, "Second from claude.");
    await page.getByRole("button", { name: "Conversation actions" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename session" });
    await rename.getByRole("textbox", { name: "Title" }).fill("Named by me");
    await rename.getByRole("button", { name: "Save" }).click();
    await rename.waitFor({ state: "detached" });
    await rows.filter({ hasText: /^Named by me$/ }).waitFor({ timeout: 60000 });
    const before = page.url();
    await log.getByRole("button", { name: "Rewind to “say Second from claude.”" }).click();
    const rewind = page.getByRole("dialog", { name: "Rewind the conversation?" });
    await rewind.getByRole("button", { name: "Rewind" }).click();
    await rewind.waitFor({ state: "detached", timeout: 120000 });
    await page.waitForURL((url) => url.href !== before && /\/s\/claude\//.test(url.pathname));
    await send(page, "say After the rewind.");
    await answered(page, log, "After the rewind.");
    await page.getByRole("tab", { name: /^Named by me/ }).waitFor();
    // The session left behind is archived a moment after the rewind.
    await single(rows.filter({ hasText: /^Named by me$/ }));
    await gone(rows.filter({ hasText: "say First from claude." }));
    await bench.screenshot("named-after-rewind");

    // Three more: five latest in the sidebar, and a way to all of them.
    for (const word of ["Three", "Four", "Five"]) {
      log = await newConversation(page, "Claude");
      await send(page, `say ${word} from claude.`);
      await answered(page, log, `${word} from claude.`);
    }
    await rows.filter({ hasText: /^say Five from claude\.$/ }).waitFor({ timeout: 60000 });
    const allOf = page.getByRole("button", { name: `All conversations of ${ws.name}` });
    await allOf.waitFor({ timeout: 60000 });
    assert.equal(await rows.count(), 5);
    await allOf.click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    await sessions.getByRole("button", { name: /^Named by me/ }).first().waitFor({ timeout: 60000 });

    // Every workspace's sessions of all agents, and no title thread.
    await sessions.getByRole("combobox", { name: "Sessions of" }).selectOption({ label: "All workspaces" });
    await sessions.getByRole("button", { name: /^Hello from codex\./ }).first().waitFor({ timeout: 120000 });
    await sessions.getByRole("button", { name: /^say Hello from opencode\.|^Loopback title/ }).first().waitFor({ timeout: 120000 });
    assert.equal(await sessions.getByRole("button", { name: /Generate a concise title/ }).count(), 0);
    await bench.screenshot("all-workspaces");
    await checkAccessibility(page, "all workspaces");

    // A reload: the conversations and the Sessions list are open again.
    const tabsBefore = (await page.getByRole("tablist", { name: ws.name }).getByRole("tab").allTextContents()).map((t) => t.trim());
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const tablist = page.getByRole("tablist", { name: ws.name });
    for (const name of [/^Hello from codex\./, /^Named by me/, /^All sessions/, /^say Five from claude\./])
      await tablist.getByRole("tab", { name }).first().waitFor({ timeout: 60000 });
    const tabsAfter = (await tablist.getByRole("tab").allTextContents()).map((t) => t.trim());
    assert.equal(tabsAfter.length, tabsBefore.length, `${tabsBefore} / ${tabsAfter}`);
    await tablist.getByRole("tab", { name: /^Named by me/ }).first().click();
    await page.getByRole("log", { name: "Conversation" }).getByText("After the rewind.", { exact: true }).waitFor({ timeout: 120000 });
    await bench.screenshot("reloaded");
    assert.deepEqual(bench.errors, []);
  });
});
