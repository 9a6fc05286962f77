// What the page says is so: discarding a file git does not track says the
// file is deleted; a turned-off agent's conversation does not read "Ready";
// a refused setting is named in words, not by its key.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, checkAccessibility, makeRepo, withWorkbench } from "./support.mjs";


test("the page's words say what is so", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "words-so" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "orchard");
    writeFileSync(join(repo, "README.md"), "# orchard\n\nchanged\n");
    writeFileSync(join(repo, "scratch.txt"), "a note\n");
    await addWorkspace(page, repo, "orchard");
    const tabs = page.getByRole("tablist", { name: "orchard" });

    // Discard, asked of a tracked file and of an untracked one.
    await tabs.getByRole("tab", { name: "Git" }).click();
    const changes = page.getByRole("list", { name: "Changes" });
    const discards = [
      { path: "README.md", says: "Discard the changes to README.md? They cannot be brought back.", confirm: "Discard" },
      { path: "scratch.txt", says: "Delete scratch.txt? Git does not track it, so discarding deletes the file. It cannot be brought back.", confirm: "Delete file" },
    ];
    // Each file's ↺ is named by its file, so a list of the page's buttons
    // tells them apart.
    await changes.getByRole("button", { name: "Discard scratch.txt", exact: true }).waitFor();
    const discardNames = await changes.getByRole("button", { name: /^Discard/ }).evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
    assert.deepEqual(discardNames.sort(), ["Discard README.md", "Discard scratch.txt"]);
    for (const { path, says, confirm } of discards) {
      await changes.getByRole("button", { name: `Discard ${path}`, exact: true }).click();
      const ask = page.getByRole("dialog", { name: "Discard changes" });
      await ask.getByText(says, { exact: true }).waitFor();
      await ask.getByRole("button", { name: confirm, exact: true }).waitFor();
      if (path === "scratch.txt") {
        await bench.screenshot("discard-untracked");
        await checkAccessibility(page, "discarding an untracked file");
        await ask.getByRole("button", { name: confirm, exact: true }).click();
        await ask.waitFor({ state: "detached" });
        await changes.getByRole("listitem", { name: path }).waitFor({ state: "detached" });
        assert.equal(existsSync(join(repo, path)), false, "the untracked file is gone, as the question said");
      } else {
        await ask.getByRole("button", { name: "Cancel" }).click();
        await ask.waitFor({ state: "detached" });
      }
    }

    // OpenCode is off until turned on: its conversation says so in its head.
    await tabs.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "New conversation" }).click();
    await page.getByRole("combobox", { name: "Agent" }).selectOption({ label: "OpenCode" });
    const head = page.locator(".conversation-head").getByRole("status");
    await head.filter({ hasText: /^Turned off$/ }).waitFor();
    assert.notEqual((await head.innerText()).trim(), "Ready");
    await bench.screenshot("opencode-turned-off");

    // A skill folder that is not absolute is refused by its name in the form.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Prompts and skills", exact: true }).click();
    await settings.getByRole("textbox", { name: "Your own skill folders" }).fill("skills/mine");
    await settings.getByRole("button", { name: "Use these skill folders" }).click();
    await settings.getByText("Your own skill folders must be an absolute path (starting with / or ~/).", { exact: true }).waitFor();
    assert.equal(await settings.getByText(/customSkillDirectories/).count(), 0, "no setting's key reaches the person");
    await bench.screenshot("skill-folder-refused");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    assert.deepEqual(bench.errors, []);
  });
});
