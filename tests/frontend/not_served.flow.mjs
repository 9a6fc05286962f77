// In a browser the daemon does not serve every command. What it leaves out is
// still where a person looks for it, disabled, with one sentence that says
// why: nothing just disappears.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, withWorkbench } from "./support.mjs";

const SENTENCE = "Not available here: the daemon does not offer this.";

// A control the page shows disabled, with the sentence as its description.
async function assertNotServed(control, what) {
  await control.waitFor();
  assert.equal(await control.isDisabled(), true, `${what} is disabled`);
  assert.equal(await control.getAttribute("aria-description"), SENTENCE, `${what} says why`);
}

test("what the daemon does not serve shows where it would be, disabled, saying why", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "not-served", settings: { opencodeEnabled: true } }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "proj");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Add workspace" }).click();
    const addDialog = page.getByRole("dialog", { name: "Add workspace" });
    await addDialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
    await addDialog.getByRole("button", { name: "Add" }).click();
    await addDialog.waitFor({ state: "detached" });
    await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: "Home" }).click();

    // The workspace's Home: a clone and a command run are the window's.
    await assertNotServed(page.getByRole("button", { name: "New clone" }), "New clone on Home");
    await assertNotServed(page.getByRole("button", { name: "Run a command" }), "Run a command");
    await bench.screenshot("home-not-served");

    // The workspace's menu: New clone is there, disabled.
    await nav.getByRole("button", { name: "Actions for proj" }).click();
    for (const name of ["New clone", "Open in"]) {
      const item = page.getByRole("menuitem", { name, exact: true });
      await item.waitFor();
      assert.equal(await item.getAttribute("aria-disabled"), "true", `${name} is disabled`);
      assert.equal(await item.getAttribute("aria-description"), SENTENCE, `${name} says why`);
    }
    await bench.screenshot("workspace-menu-not-served");
    await page.keyboard.press("Escape");
    await assertNotServed(page.getByRole("button", { name: "Open in", exact: true }), "Open in on Home");

    // The Git tab: the prompt the commit message is written from.
    writeFileSync(join(repo, "changed.txt"), "a change\n");
    await page.getByRole("tab", { name: "Git", exact: true }).click();
    await assertNotServed(page.getByRole("button", { name: "See the prompt" }), "See the commit prompt");
    await bench.screenshot("git-not-served");

    // Sessions: a shared session is the window's.
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    await assertNotServed(page.getByRole("button", { name: "New shared session" }), "New shared session");
    await bench.screenshot("sessions-not-served");

    // A Claude conversation: its context meter is read from Claude's files
    // by the window only.
    const conversation = async (agent) => {
      await page.getByRole("tab", { name: "Home" }).click();
      await page.getByRole("button", { name: "New conversation" }).click();
      const agentBox = page.getByRole("combobox", { name: "Agent", exact: true });
      await agentBox.waitFor();
      await agentBox.selectOption({ label: agent });
    };
    await conversation("Claude");
    const meter = page.getByText("Context used by the last reply", { exact: true });
    await meter.waitFor();
    assert.equal(await meter.getAttribute("aria-description"), SENTENCE, "the context meter says why");
    await bench.screenshot("claude-not-served");

    // An OpenCode conversation: its agent and its session menu.
    await conversation("OpenCode");
    await assertNotServed(page.getByRole("combobox", { name: "OpenCode agent" }), "OpenCode's agent");
    await page.getByRole("button", { name: "Conversation actions" }).click();
    for (const name of ["Export OpenCode session…", "Import OpenCode session…", "Share OpenCode session"]) {
      const item = page.getByRole("menuitem", { name, exact: true });
      await item.waitFor();
      assert.equal(await item.getAttribute("aria-disabled"), "true", `${name} is disabled`);
      assert.equal(await item.getAttribute("aria-description"), SENTENCE, `${name} says why`);
    }
    await bench.screenshot("opencode-menu-not-served");
    await page.keyboard.press("Escape");

    // Files: OpenCode's language servers beside the editor.
    await page.getByRole("tab", { name: "Files" }).click();
    await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "changed.txt" }).click();
    await assertNotServed(page.getByRole("button", { name: "OpenCode language servers" }), "OpenCode in files");
    await bench.screenshot("files-opencode-not-served");
    await page.getByRole("tab", { name: "Home" }).click();

    // Settings: the panels keep their headings and say why they are empty.
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
    const saysWhy = async (heading) => {
      const h = dialog.getByRole("heading", { name: heading });
      await h.waitFor();
      const next = h.locator("xpath=following-sibling::*[1]");
      assert.equal(await next.textContent(), SENTENCE, `${heading} says why`);
    };
    await saysWhy("Program settings");
    await bench.screenshot("settings-agents-not-served");
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Diagnostics", exact: true }).click();
    await saysWhy("Agent processes");
    await bench.screenshot("settings-diagnostics-not-served");

    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Usage", exact: true }).click();
    // The daemon serves no usage statistics at all: the section says so, in
    // the settings' own words for a section the backend does not offer.
    await dialog.getByText("Not available here: the backend this page talks to does not offer it.").first().waitFor();
    await bench.screenshot("settings-usage-not-served");

    // The same in Chinese.
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "General", exact: true }).click();
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const zhClone = page.getByRole("button", { name: "新建克隆" });
    await zhClone.waitFor();
    assert.equal(await zhClone.getAttribute("aria-description"), "此处不可用：守护进程不提供此功能。");
    await bench.screenshot("home-not-served-zh");
  });
});
