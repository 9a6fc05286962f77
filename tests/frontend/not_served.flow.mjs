// In a browser the daemon does not serve every command. What it leaves out is
// still where a person looks for it, disabled, with one sentence that says
// why: nothing just disappears.
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeRepo, withWorkbench } from "./support.mjs";

const SENTENCE = "Not available here: the daemon does not offer this.";

// A control the page shows disabled, with the sentence as its description.
async function assertNotServed(control, what) {
  await control.waitFor();
  assert.equal(await control.isDisabled(), true, `${what} is disabled`);
  assert.equal(await control.getAttribute("aria-description"), SENTENCE, `${what} says why`);
}

test("what the daemon does not serve shows where it would be, disabled, saying why", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "not-served" }, async (bench) => {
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
    const clone = page.getByRole("menuitem", { name: "New clone" });
    await clone.waitFor();
    assert.equal(await clone.getAttribute("aria-disabled"), "true");
    assert.equal(await clone.getAttribute("aria-description"), SENTENCE);
    await page.keyboard.press("Escape");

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
