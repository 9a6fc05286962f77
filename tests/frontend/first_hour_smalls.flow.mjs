// The small surprises of a person's first hour, in the browser against the
// real daemon: Home's git line follows the disk without a visit to the Git
// tab, a plain folder is offered no worktree, a picture previews without a
// refusal above it, a markdown table has its rules, and the web service
// stopped from its own page says so in words and reads Running once it is
// started again; a folder gone from the disk is never "Connected".
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addWorkspace, makeRepo, withWorkbench } from "./support.mjs";

// A 1×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

test("the first hour's small things read as they should", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "first-hour-smalls" }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "orchard");
    writeFileSync(join(repo, "logo.png"), PNG);
    writeFileSync(join(repo, "TABLE.md"), "# Trees\n\n| Tree | Fruit |\n| --- | --- |\n| apple | yes |\n");
    const plain = join(bench.root, "notes");
    mkdirSync(plain);
    writeFileSync(join(plain, "todo.txt"), "prune\n");

    // A plain folder: no worktree or clone offered, and Home says why.
    await addWorkspace(page, plain, "notes");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    const homeGit = page.locator("[aria-labelledby=home-git]");
    await homeGit.getByText("Not a git repository: worktrees and clones need one.").waitFor();
    assert.equal(await page.getByRole("button", { name: "New worktree" }).count(), 0);
    await nav.getByRole("button", { name: "Actions for notes" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).waitFor();
    assert.equal(await page.getByRole("menuitem", { name: "New worktree" }).count(), 0);
    await page.keyboard.press("Escape");
    await bench.screenshot("plain-folder-home");

    // The repository's Home follows a change on disk with no visit to Git.
    await addWorkspace(page, repo, "orchard");
    // The picture and the table are new files already.
    await homeGit.getByRole("button", { name: /^2 changed files/ }).waitFor();
    await page.getByRole("button", { name: "New worktree" }).waitFor();
    writeFileSync(join(repo, "README.md"), "# orchard\n\nA new line.\n");
    await homeGit.getByRole("button", { name: /^3 changed files/ }).waitFor({ timeout: 20000 });
    await bench.screenshot("home-follows-disk");

    // A picture shows with no refusal; a markdown table has its rules.
    await page.getByRole("tablist", { name: "orchard" }).getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "logo.png" }).click();
    await page.getByRole("img", { name: /logo\.png/ }).waitFor();
    assert.equal(await page.locator(".editor-pane [role=alert]").count(), 0, "no refusal above the picture");
    await tree.getByRole("treeitem", { name: "TABLE.md" }).click();
    const preview = page.getByRole("article");
    await preview.locator("td").first().waitFor();
    assert.equal(await preview.locator("td").first().evaluate((td) => getComputedStyle(td).borderTopStyle), "solid");
    const source = page.getByRole("toolbar", { name: "TABLE.md" }).getByRole("button", { name: "Source" });
    assert.equal(await source.getAttribute("aria-pressed"), "false");
    await bench.screenshot("markdown-table");
    assert.deepEqual((await bench.accessible("files: markdown table")).filter((v) => v.impact === "critical" || v.impact === "serious"), []);

    // The web service stopped from the page it serves: Start cannot reach it
    // and says so; started again elsewhere, the status reads Running.
    const port = Number(new URL(bench.origin).port);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation").getByRole("button", { name: "Remote" }).click();
    const status = settings.getByRole("status", { name: "Web service status" });
    await status.filter({ hasText: "Running" }).waitFor();
    await settings.getByRole("button", { name: "Stop web service" }).click();
    const ask = page.getByRole("dialog", { name: "Stop the web service?" });
    await ask.getByRole("button", { name: "Stop web service" }).click();
    await status.filter({ hasText: "Stopped" }).waitFor();
    await settings.getByRole("button", { name: "Start web service" }).click();
    const said = settings.getByText(/The web service did not answer/);
    await said.waitFor();
    assert.equal(await settings.getByText("Failed to fetch").count(), 0);
    await bench.screenshot("service-unreachable");
    const again = await bench.rpc.call("start_web_server", { port, token: bench.token });
    assert.equal(again.running, true);
    await status.filter({ hasText: "Running" }).waitFor({ timeout: 20000 });
    // The failure told of a service that was stopped; running again, it is gone.
    await said.waitFor({ state: "detached" });
    await bench.screenshot("service-running-again");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    // A folder gone from the disk: its notice, and Home says the same.
    rmSync(plain, { recursive: true, force: true });
    await nav.getByRole("button", { name: "notes", exact: true }).click();
    await page.getByRole("alert", { name: /notes/ }).waitFor();
    await page.locator(".home-actions").getByText("Folder missing").waitFor();
    assert.equal(await page.locator(".home-actions").getByText("Connected", { exact: true }).count(), 0);
    // Its row in the sidebar says so too, not a green "connected": named by
    // the workspace, described by its state.
    const row = nav.getByRole("button", { name: "notes", exact: true });
    await page.waitForFunction(() => document.querySelector('nav [aria-label="notes"]')?.getAttribute("aria-description") === "folder missing");
    assert.equal(await row.getAttribute("aria-description"), "folder missing");
    assert.equal(await nav.getByRole("img", { name: /connected|folder missing/ }).count(), 0);
    await bench.screenshot("folder-gone");

    assert.deepEqual(bench.errors, []);
  });
});
