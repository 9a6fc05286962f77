// A person on the keyboard and with a screen reader: a workspace added from
// the keyboard leaves the focus in the new workspace (its Home tab, a Tab
// from New conversation), not at the page's start; after a workspace switch
// only the chosen tab reads as selected (the browser's own accessibility
// tree, as a screen reader gets it); the next and previous conversation keys
// are keys the desktop leaves to the program.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { becomes, checkAccessibility, makeRepo, withBench } from "./support.mjs";

// The tabs of a tab list as the browser tells a screen reader: name and
// whether it is selected.
async function tabsAsRead(page, listName) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const list = nodes.find((n) => n.role?.value === "tablist" && n.name?.value === listName && !n.ignored);
    if (!list) return [];
    const out = [];
    const walk = (node) => {
      for (const id of node.childIds ?? []) {
        const child = byId.get(id);
        if (!child) continue;
        if (child.role?.value === "tab") out.push({ name: child.name?.value ?? "", selected: !!child.properties?.find((p) => p.name === "selected")?.value?.value });
        else walk(child);
      }
    };
    walk(list);
    return out;
  } finally {
    await cdp.detach();
  }
}

test("the focus, the tabs' selection and the conversation keys reach a keyboard and a screen reader", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("keyboard-readers"), async (bench) => {
    const { page } = bench;
    const nav = page.getByRole("navigation", { name: "Workspaces" });

    // Added from the keyboard: Enter on the button, the path typed, Enter.
    // The focus lands in the new workspace, on its selected Home tab, and
    // its New conversation is the next stop for Tab, not the far end of the sidebar.
    for (const name of ["beta", "gamma"]) {
      const repo = makeRepo(bench.root, name);
      await nav.getByRole("button", { name: "Add workspace" }).focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Add workspace" });
      await dialog.getByRole("textbox", { name: "Folder path" }).waitFor();
      await page.keyboard.type(repo);
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      const home = page.getByRole("tablist", { name }).getByRole("tab", { name: "Home", selected: true });
      await becomes(() => home.evaluate((el) => el === document.activeElement), true, `the focus after adding ${name} is on its Home tab`);
      if (name === "beta") await bench.screenshot("focus-on-added-workspace");
      const start = page.getByRole("button", { name: "New conversation", exact: true });
      let presses = 0;
      while (presses < 40 && !(await start.evaluate((el) => el === document.activeElement).catch(() => false))) {
        await page.keyboard.press("Tab");
        presses++;
      }
      assert.ok(presses >= 1 && presses <= 2, `New conversation is ${presses} Tab presses from the focus after adding ${name}`);
    }

    // A path that is not absolute is said to be so, whatever it names.
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const dialog = page.getByRole("dialog", { name: "Add workspace" });
    for (const path of ["~/.codex", "proj", "./beta"]) {
      await dialog.getByRole("textbox", { name: "Folder path" }).fill(path);
      await dialog.getByRole("button", { name: "Add" }).click();
      await dialog.getByText(`The folder path must be absolute, from / (“~” is not expanded here): ${path}`).waitFor();
    }
    await bench.screenshot("path-not-absolute");
    await checkAccessibility(page, "a path that is not absolute");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // Two conversations in proj; then to another workspace and back, where
    // the focus goes to the message box, inside the tab panel.
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    const log = await newConversation(page, "Claude");
    await send(page, "say The first one answers.");
    await log.getByText("The first one answers.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await newConversation(page, "Claude");
    const tabs = page.getByRole("tablist", { name: "proj" });
    for (const [leave, back] of [["beta", "proj"], ["gamma", "proj"]]) {
      await nav.getByRole("button", { name: leave, exact: true }).click();
      await page.getByRole("tablist", { name: leave }).waitFor();
      await nav.getByRole("button", { name: back, exact: true }).click();
      await tabs.waitFor();
      await page.getByRole("textbox", { name: "Message" }).focus();
      const read = await tabsAsRead(page, "proj");
      assert.deepEqual(read.filter((t) => t.selected).map((t) => t.name), ["New conversation"], `after ${leave} and back: ${JSON.stringify(read)}`);
    }

    // The next and previous conversation keys: Alt with the page keys.
    const conversations = [tabs.getByRole("tab", { name: /say The first one answers/ }), tabs.getByRole("tab", { name: "New conversation" })];
    for (const [key, shown] of [["Alt+PageUp", 0], ["Alt+PageDown", 1], ["Alt+PageUp", 0]]) {
      await page.keyboard.press(key);
      await becomes(() => conversations[shown].getAttribute("aria-selected"), "true", `${key} shows conversation ${shown}`);
    }
    await checkAccessibility(page, "a conversation reached by its key");
    assert.deepEqual(bench.errors, []);
  });
});
