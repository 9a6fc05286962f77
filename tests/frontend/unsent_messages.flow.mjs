// What a person typed in a conversation's message box and has not sent stays
// there: over a visit to another tab, to another workspace and over a
// reload, each conversation with its own text; sending it empties the box
// for good, and a closed tab's text is not kept. A new conversation that no
// agent has answered yet comes back over a reload with its text, its agent
// and its access mode; closed, it is gone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { addWorkspace, checkAccessibility, keptBecomes, makeRepo, valueBecomes, withBench, withWorkbench } from "./support.mjs";

const ready = (page) => page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });

test("unsent text in the message box outlives tab and workspace switches and a reload", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("unsent-messages"), async (bench) => {
    const { page } = bench;
    const other = makeRepo(bench.root, "other");
    const ws = (await bench.rpc.call("list_workspaces"))[0].id;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const tabs = page.getByRole("tablist", { name: "proj" });
    const box = page.getByRole("textbox", { name: "Message" });

    // Two conversations, each answered once (so that a reload reopens them).
    const log = await newConversation(page, "Claude");
    await send(page, "say The first one answers.");
    await log.getByText("The first one answers.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    const first = tabs.getByRole("tab", { name: /say The first one answers/ });
    await newConversation(page, "Claude");
    await send(page, "say The second one answers.");
    await log.getByText("The second one answers.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    const second = tabs.getByRole("tab", { name: /say The second one answers/ });

    // Typed, not sent, in both.
    await box.click();
    await page.keyboard.type("the second half-thought");
    await first.click();
    await valueBecomes(box, "", "the first conversation's empty box");
    await box.click();
    await page.keyboard.type("the first half-thought");
    await addWorkspace(page, other, "other");
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await tabs.waitFor();

    const aways = [
      { way: "the Files tab and back", go: async () => {
          await tabs.getByRole("tab", { name: "Files" }).click();
          await page.getByRole("tree", { name: "Files" }).waitFor();
        } },
      { way: "another workspace and back", go: async () => {
          await nav.getByRole("button", { name: "other", exact: true }).click();
          await page.getByRole("tablist", { name: "other" }).waitFor();
          await nav.getByRole("button", { name: "proj", exact: true }).click();
        } },
      { way: "a reload", go: async () => {
          await keptBecomes(bench, "unsentMessages", (kept) => Object.values(kept[ws] ?? {}).includes("the first half-thought"), "the typed text");
          await page.reload();
          await ready(page);
        } },
    ];
    for (const { way, go } of aways) {
      await first.click();
      await valueBecomes(box, "the first half-thought", `the first conversation's text after ${way}`);
      await go();
      await first.click();
      await valueBecomes(box, "the first half-thought", `the first conversation's text after ${way}`);
      await second.click();
      await valueBecomes(box, "the second half-thought", `the second conversation's text after ${way}`);
    }
    await bench.screenshot("unsent-after-reload");
    await checkAccessibility(page, "a conversation with unsent text");

    // Sent, the text is gone for good, a reload included.
    await page.getByRole("button", { name: "Send" }).click();
    await valueBecomes(box, "", "the box once sent");
    await turnEnded(page);
    await keptBecomes(bench, "unsentMessages", (kept) => !Object.values(kept[ws] ?? {}).includes("the second half-thought"), "no sent text");
    await page.reload();
    await ready(page);
    await second.click();
    await valueBecomes(box, "", "the sent conversation's box after a reload");

    // A closed tab's text goes with it.
    await first.click();
    await valueBecomes(box, "the first half-thought", "the first conversation's text before its tab closes");
    await page.keyboard.press("Control+w");
    await first.waitFor({ state: "detached" });
    await keptBecomes(bench, "unsentMessages", (kept) => Object.keys(kept[ws] ?? {}).length === 0, "nothing of the closed tab");
    assert.deepEqual(bench.errors, []);
  });
});

test("a new conversation's unsent text comes back over a reload with its agent and access mode", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("unsent-new-conversation"), async (bench) => {
    const { page } = bench;
    const other = makeRepo(bench.root, "other");
    const ws = (await bench.rpc.call("list_workspaces"))[0].id;
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const tabs = page.getByRole("tablist", { name: "proj" });
    const box = page.getByRole("textbox", { name: "Message" });
    const agent = page.getByRole("combobox", { name: "Agent" });
    const access = page.getByRole("combobox", { name: "Access mode" });
    const fresh = tabs.getByRole("tab", { name: "New conversation" });
    await addWorkspace(page, other, "other");
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await tabs.waitFor();

    // Another agent than the default and an access mode of its own; typed, never sent.
    await newConversation(page, "Gemini", "Read only");
    await box.click();
    await page.keyboard.type("a thought for Gemini");
    await tabs.getByRole("tab", { name: "Files" }).click();
    await page.getByRole("tree", { name: "Files" }).waitFor();
    await fresh.click();
    await valueBecomes(box, "a thought for Gemini", "the new conversation's text after the Files tab");
    await nav.getByRole("button", { name: "other", exact: true }).click();
    await page.getByRole("tablist", { name: "other" }).waitFor();
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await valueBecomes(box, "a thought for Gemini", "the new conversation's text after another workspace");

    // Reloaded, the page shows that conversation again, as it was.
    await keptBecomes(bench, "unsentMessages", (kept) => Object.values(kept[ws] ?? {}).includes("a thought for Gemini"), "the new conversation's text");
    await keptBecomes(bench, "openTabs", (kept) => (kept[ws]?.extra ?? []).some((t) => t.params?.engine === "gemini"), "the new conversation's tab");
    await page.reload();
    await ready(page);
    await fresh.waitFor();
    assert.equal(await fresh.getAttribute("aria-selected"), "true", "the new conversation is the tab shown after the reload");
    await valueBecomes(box, "a thought for Gemini", "the new conversation's text after a reload");
    await valueBecomes(agent, "gemini", "the new conversation's agent after a reload");
    await valueBecomes(access, "read-only", "the new conversation's access mode after a reload");
    await page.getByText("Send a message to start.").waitFor();
    // The box has the keyboard, and what is typed goes on after the kept text.
    await page.keyboard.type(" and more");
    await valueBecomes(box, "a thought for Gemini and more", "the kept text typed on after a reload");
    await bench.screenshot("unsent-new-conversation-after-reload");
    await checkAccessibility(page, "a new conversation brought back by a reload");

    // Closed, neither the tab nor its text comes back.
    await box.click();
    await page.keyboard.press("Control+w");
    await fresh.waitFor({ state: "detached" });
    await keptBecomes(bench, "unsentMessages", (kept) => Object.keys(kept[ws] ?? {}).length === 0, "nothing of the closed new conversation");
    await keptBecomes(bench, "openTabs", (kept) => (kept[ws]?.extra ?? []).length === 0, "no tab of the closed new conversation");
    await page.reload();
    await ready(page);
    await tabs.getByRole("tab", { name: "Home" }).waitFor();
    assert.equal(await fresh.count(), 0, "the closed new conversation stays closed");
    assert.deepEqual(bench.errors, []);
  });
});

// Presses Tab until the message box has the keyboard, as a person reaches it
// from the tab strip.
async function tabToBox(page, box, from) {
  for (let step = 0; step < 40; step++) {
    if (await box.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`forty Tabs from ${from} and the message box never had the keyboard`);
}

test("the kept text's caret comes back where the person left it", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "unsent-caret" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "proj");
    const other = makeRepo(bench.root, "other");
    await addWorkspace(page, other, "other");
    await addWorkspace(page, repo, "proj");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const tabs = page.getByRole("tablist", { name: "proj" });
    const box = page.getByRole("textbox", { name: "Message" });
    await page.getByRole("button", { name: "New conversation" }).click();
    const fresh = tabs.getByRole("tab", { name: "New conversation" });
    await fresh.waitFor();
    await box.click();
    await page.keyboard.type("draft alpha two");

    // Each road away and back; the box is reached by the keyboard from the
    // conversation's tab, or is given it by the page.
    const roads = [
      { way: "the Files tab", go: async () => {
          await tabs.getByRole("tab", { name: "Files" }).click();
          await page.getByRole("tree", { name: "Files" }).waitFor();
          await fresh.click();
        } },
      { way: "another workspace", go: async () => {
          await nav.getByRole("button", { name: "other", exact: true }).click();
          await page.getByRole("tablist", { name: "other" }).waitFor();
          await nav.getByRole("button", { name: "proj", exact: true }).click();
          await fresh.click();
        } },
      { way: "the tab strip's arrow keys", go: async () => {
          await fresh.click();
          await page.keyboard.press("ArrowLeft");
          await page.keyboard.press("ArrowRight");
        } },
    ];
    let want = "draft alpha two";
    for (const { way, go } of roads) {
      // Left at the end: what is typed next goes on after the text.
      await go();
      await valueBecomes(box, want, `the kept text after ${way}`);
      await tabToBox(page, box, way);
      await page.keyboard.type(" +kb");
      want += " +kb";
      await valueBecomes(box, want, `typed on after ${way}, the caret at the end`);

      // Left inside the text: typing goes on where the caret was.
      await page.keyboard.press("End");
      for (let i = 0; i < " +kb".length; i++) await page.keyboard.press("ArrowLeft");
      await go();
      await valueBecomes(box, want, `the kept text after ${way} again`);
      await tabToBox(page, box, way);
      await page.keyboard.type("!");
      want = `${want.slice(0, want.length - 4)}!${want.slice(want.length - 4)}`;
      await valueBecomes(box, want, `typed on after ${way}, the caret where it was left`);
      await page.keyboard.press("End");
    }
    await bench.screenshot("caret-kept");
    assert.deepEqual(bench.errors, []);
  });
});
