// The appearance and behaviour settings take effect at once in the browser:
// the interface's scale and font, the code's font and size, the sidebar's
// agent labels, the companion, and git diffs read up front or on opening.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, withWorkbench } from "./support.mjs";

test("a person's appearance and git settings change the page at once", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "settings-effects", settings: { defaultEngine: "claude" } }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "proj");
    writeFileSync(join(repo, "app.js"), "export const answer = 42;\n");
    writeFileSync(join(repo, "README.md"), "# proj\n\nchanged\n");
    await bench.rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    const tabs = page.getByRole("tablist", { name: "proj" });
    await tabs.getByRole("tab", { name: "Files" }).click();
    await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "app.js" }).click();
    await page.waitForFunction(() => document.querySelector(".cm-content")?.textContent?.includes("answer"));
    const before = await page.getByRole("button", { name: "Settings", exact: true }).boundingBox();
    assert.equal(await nav.getByText("Claude", { exact: true }).count(), 0, "no agent labels by default");

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Appearance", exact: true }).click();
    await dialog.getByRole("textbox", { name: "Interface scale" }).fill("1.5");
    await dialog.getByRole("textbox", { name: "Interface font" }).fill('"DejaVu Serif", serif');
    await dialog.getByRole("textbox", { name: "Code font", exact: true }).fill('"DejaVu Sans Mono", monospace');
    await dialog.getByRole("textbox", { name: "Code font size" }).fill("17");
    await dialog.getByRole("checkbox", { name: "Provider labels in the sidebar" }).check();
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    await bench.accessible("settings appearance, scaled");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // Everything is half as large again, in the new fonts.
    const look = await page.evaluate(() => {
      const code = document.querySelector(".cm-content");
      return {
        zoom: getComputedStyle(document.documentElement).zoom,
        body: getComputedStyle(document.body).fontFamily,
        code: getComputedStyle(code).fontFamily,
        codeSize: getComputedStyle(code).fontSize,
      };
    });
    assert.equal(look.zoom, "1.5");
    assert.match(look.body, /DejaVu Serif/);
    assert.match(look.code, /DejaVu Sans Mono/);
    assert.equal(look.codeSize, "17px");
    const after = await page.getByRole("button", { name: "Settings", exact: true }).boundingBox();
    assert.ok(after.height > before.height * 1.4, `the Settings button grew from ${before.height} to ${after.height}`);
    // The workspace's agent beside its name.
    await nav.getByText("Claude", { exact: true }).waitFor();
    await bench.screenshot("scaled");
    await bench.accessible("files, scaled");

    // Git diffs: read with the status by default, else when a file is opened.
    // Only the reloaded page's reads count: the page before it hears of the
    // saved settings too and may still be reading.
    const diffReads = [];
    let reloaded = false;
    page.on("framenavigated", (frame) => {
      if (frame === page.mainFrame()) reloaded = true;
    });
    page.on("request", (request) => {
      if (reloaded && request.url().includes("/api/rpc") && (request.postData() ?? "").includes('"get_git_diffs"')) diffReads.push(request.url());
    });
    await bench.rpc.call("update_app_settings", { settings: { ...(await bench.rpc.call("get_app_settings")), uiScale: 1, preloadGitDiffs: false } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await tabs.getByRole("tab", { name: "Git" }).click();
    const changes = page.getByRole("list", { name: "Changes" });
    await changes.getByRole("listitem", { name: "README.md" }).getByRole("button").first().click();
    await page.getByRole("table", { name: /README\.md/ }).getByText("changed").waitFor();
    assert.deepEqual(diffReads, [], "no diff of every file is read");
    await bench.screenshot("diff-on-open");

    // The companion: in a browser, a corner of the page; hiding it turns the setting off.
    const pet = page.getByRole("complementary", { name: "Agent companion" });
    assert.equal(await pet.count(), 0);
    await bench.rpc.call("update_app_settings", { settings: { ...(await bench.rpc.call("get_app_settings")), petEnabled: true } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await pet.waitFor();
    await bench.screenshot("companion");
    await bench.accessible("home with the companion");
    await pet.getByRole("button", { name: "Hide the companion" }).click();
    await pet.waitFor({ state: "detached" });
    assert.equal((await bench.rpc.call("get_app_settings")).petEnabled, false);
    assert.deepEqual(bench.errors, []);
  });
});
