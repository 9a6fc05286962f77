// Two workspaces in a browser against the real daemon, the real claude and
// the loopback model: a session of the other workspace opened from Sessions →
// "All workspaces" opens in that workspace (its address, its header, its
// folder for the next turn); and a Claude change waiting for approval keeps
// its card through a reload, is approved after it and lands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { addWorkspace, makeRepo, withBench } from "./support.mjs";

async function reloaded(page) {
  await page.reload();
  await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
}

test("another workspace's session opens in its own workspace; a waiting approval survives a reload", { timeout: 600000 }, async () => {
  await withBench(await startConversationBench("first-hour-sessions"), async (bench) => {
    const { page } = bench;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const other = makeRepo(bench.root, "other");
    await addWorkspace(page, other, "other");
    await page.getByRole("tablist", { name: "other" }).getByRole("tab", { name: "Home" }).waitFor();
    const workspaces = await bench.rpc.call("list_workspaces");
    const proj = workspaces.find((w) => w.name === "proj");
    const theirs = workspaces.find((w) => w.name === "other");

    // A session of "other", answered there.
    let log = await newConversation(page, "Claude");
    await send(page, "say Said in the other workspace.");
    await log.getByText("Said in the other workspace.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page);

    // From "proj", Sessions → All workspaces → that session.
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    const projTabs = page.getByRole("tablist", { name: "proj" });
    await projTabs.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    await sessions.getByRole("combobox", { name: "Sessions of" }).selectOption({ label: "All workspaces" });
    const row = sessions.getByRole("button", { name: /^say Said in the other workspace\./ }).first();
    await row.waitFor({ timeout: 120000 });
    await bench.screenshot("all-workspaces-row");
    await row.click();

    // It opens in "other": the address, the tabs and the transcript are theirs.
    await page.waitForURL((url) => url.pathname.startsWith(`/app/w/${encodeURIComponent(theirs.id)}/s/claude/`), { timeout: 60000 });
    const theirTabs = page.getByRole("tablist", { name: "other" });
    await theirTabs.waitFor();
    assert.equal(await projTabs.count(), 0, "the current workspace's tabs stay in front");
    log = page.getByRole("log", { name: "Conversation" });
    await log.getByText("Said in the other workspace.", { exact: true }).waitFor({ timeout: 60000 });
    await bench.screenshot("opened-in-its-workspace");

    // Its next turn runs in that folder: the file lands in "other", not "proj".
    await page.getByRole("combobox", { name: "Access mode" }).selectOption({ label: "Accept edits" });
    await send(page, "write landed-there.txt");
    await log.getByText(/Done: the tool ran/).first().waitFor({ timeout: 120000 });
    await turnEnded(page);
    assert.equal(existsSync(join(other, "landed-there.txt")), true, "the turn ran in the session's own folder");
    assert.equal(existsSync(join(bench.repo, "landed-there.txt")), false, "the turn ran in the current workspace's folder");
    assert.notEqual(proj.id, theirs.id);

    // Ask first: a Write card waits; a reload brings it back, not a decline.
    await newConversation(page, "Claude", "Ask first");
    await send(page, "write after-reload.txt");
    const card = page.getByRole("group", { name: "The agent wants to change files" });
    await card.getByText("after-reload.txt").first().waitFor({ timeout: 120000 });
    await page.waitForURL((url) => /\/s\/claude\//.test(url.pathname), { timeout: 60000 });
    await bench.screenshot("card-before-reload");
    await reloaded(page);
    await card.getByText("after-reload.txt").first().waitFor({ timeout: 60000 });
    log = page.getByRole("log", { name: "Conversation" });
    assert.equal(await log.getByText(/haven't granted it yet/).count(), 0, "Claude's refusal is shown as if someone declined");
    await bench.screenshot("card-after-reload");
    await card.getByRole("button", { name: "Approve", exact: true }).click();
    await card.waitFor({ state: "detached", timeout: 60000 });
    // The change is done once its card no longer runs; then the turn ends.
    await log.getByText("running", { exact: true }).waitFor({ state: "detached", timeout: 120000 });
    await turnEnded(page);
    assert.equal(readFileSync(join(other, "after-reload.txt"), "utf8"), "written by the loopback model\n");
    await bench.screenshot("approved-after-reload");
    assert.deepEqual(bench.errors, []);
  });
});
