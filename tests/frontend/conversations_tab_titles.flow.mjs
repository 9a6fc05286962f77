// A conversation tab that is not showing takes its thread's title when the
// title comes, in the browser against the real daemon and a real Codex: the
// title is held at the model service until another conversation's tab is
// the one showing, then let go.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

test("a tab not showing is renamed by the title its thread gets", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-tab-titles"), async (bench) => {
    const { page } = bench;
    bench.model.holdTitles();
    const log = await newConversation(page, "Codex");
    await send(page, "say Hello from the hidden tab.");
    await log.getByText("Hello from the hidden tab.").waitFor({ timeout: 90000 });
    await turnEnded(page);
    await bench.model.waitForTitleAsked();
    const tabs = page.getByRole("tablist", { name: "proj" });
    const first = tabs.getByRole("tab", { name: "say Hello from the hidden tab." });
    await first.waitFor();

    // Another conversation shows; the first one's title comes meanwhile.
    await newConversation(page, "Claude");
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.equal(await first.getAttribute("aria-selected"), "false");
    bench.model.releaseTitles();
    const titled = tabs.getByRole("tab", { name: /^Hello from the hidden tab\.$/ });
    await titled.waitFor({ timeout: 90000 });
    assert.equal(await titled.getAttribute("aria-selected"), "false", "the titled tab is still not the one showing");
    await bench.screenshot("hidden-tab-titled");
    // The sidebar names the session as its tab does.
    await page.getByRole("navigation", { name: "Workspaces" }).getByText("Hello from the hidden tab.", { exact: true }).waitFor();
    assert.deepEqual(bench.errors, []);
  });
});
