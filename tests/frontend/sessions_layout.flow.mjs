// Sessions and the tab strip in the browser against the real daemon and a
// real Claude: an answer's markdown table has cells; a fork adds one session,
// not two; a renamed session has its new title in its open tab, in Sessions
// and in Home's recent sessions alike; the tab strip keeps the chosen tab in
// view however many are open; and a phone opens on the content with the
// sidebar one tap away.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("sessions keep one title and the tab strip and phone layout show what matters", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("sessions-layout"), async (bench) => {
    const { page } = bench;
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    const sessionCount = async () => (await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id })).data.length;
    const settle = async (count) => {
      while ((await sessionCount()) !== count) await new Promise((resolve) => setTimeout(resolve, 250));
    };

    // A table in an answer is a table with cells.
    const log = await newConversation(page, "Claude");
    await send(page, "table");
    await log.getByRole("table").getByRole("cell", { name: "alpha" }).waitFor({ timeout: 90000 });
    await log.getByRole("table").getByRole("columnheader", { name: "Value" }).waitFor();
    await turnEnded(page);
    await bench.screenshot("table");
    await settle(1);
    // A code block has a Copy button that puts its text on the clipboard.
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: bench.origin });
    await send(page, "codeblock");
    const copy = log.getByRole("button", { name: "Copy the code" });
    await copy.waitFor({ timeout: 90000 });
    await turnEnded(page);
    await copy.click();
    await copy.getByText("Copied").waitFor();
    assert.equal((await page.evaluate(() => navigator.clipboard.readText())).trim(), "echo copied-from-block");

    // A fork: one more session, one more row.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    const rows = sessions.getByRole("button", { name: /^Actions for / });
    await rows.first().waitFor({ timeout: 60000 });
    await rows.first().click();
    await page.getByRole("menuitem", { name: "Fork" }).click();
    await page.getByRole("tab", { name: /^Forked: / }).waitFor({ timeout: 60000 });
    await settle(2);
    await page.getByRole("tab", { name: "All sessions" }).click();
    await sessions.getByRole("button", { name: "Refresh" }).click();
    await rows.nth(1).waitFor();
    assert.equal(await rows.count(), 2, "two sessions, two rows");
    await sessions.getByRole("button", { name: "Actions for Forked: table" }).waitFor();
    await bench.screenshot("forked");

    // Renamed in the list: the open tab, the list and Home say the same.
    const original = sessions.getByRole("button", { name: /^Actions for table/ });
    await original.click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const rename = page.getByRole("dialog", { name: "Rename session" });
    await rename.getByRole("textbox", { name: "Title" }).fill("Values table");
    await rename.getByRole("button", { name: "Save" }).click();
    await rename.waitFor({ state: "detached" });
    await sessions.getByRole("button", { name: /^Values table/ }).waitFor();
    await page.getByRole("tab", { name: "Values table" }).click();
    await log.getByRole("table").waitFor();
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("tab", { name: "Values table" }).waitFor();
    const recent = page.getByRole("region", { name: "Recent sessions" });
    await recent.getByRole("button", { name: /^Values table/ }).first().waitFor();
    await recent.getByRole("button", { name: /^Values table/ }).first().click();
    assert.equal(await page.getByRole("tab", { name: "Values table" }).count(), 1, "Home opens the same tab");

    // Many tabs: the chosen one is scrolled into the strip's view.
    for (let n = 0; n < 6; n += 1) await page.keyboard.press("Control+n");
    const strip = page.getByRole("tablist", { name: "proj" });
    const last = strip.getByRole("tab").last();
    await last.click();
    const inView = async (tab) => {
      const [a, b] = [await strip.boundingBox(), await tab.boundingBox()];
      return b.x >= a.x - 1 && b.x + b.width <= a.x + a.width + 1;
    };
    assert.ok(await inView(last), "the last tab is in view");
    await strip.getByRole("tab", { name: "Home" }).click();
    assert.ok(await inView(strip.getByRole("tab", { name: "Home" })));
    await bench.screenshot("many-tabs");

    // A phone opens on the content; the sidebar is one tap away.
    await page.setViewportSize({ width: 390, height: 800 });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await page.getByRole("tablist", { name: "proj" }).waitFor();
    assert.equal(await page.getByRole("navigation", { name: "Workspaces" }).count(), 0);
    await bench.screenshot("phone");
    await page.getByRole("button", { name: "Show sidebar" }).click();
    await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
    await bench.screenshot("phone-sidebar");
    assert.deepEqual(bench.errors, []);
  });
});
