// Settings seen taking effect in a browser on the daemon's web service: the
// theme presets, the colour of the person's messages, the conversation's
// width, the side of the workspace list and the compatibility mode; and the
// agents' folders outside the workspace in the Files tab, a skill edited
// there, the person's own skill folder added in Settings and shown (the
// daemon offers a browser no project map).
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeRepo, withWorkbench } from "./support.mjs";

function transcript(home, cwd, id, text) {
  const dir = join(home, ".claude", "projects", cwd.replace(/[^A-Za-z0-9]/g, "-"));
  mkdirSync(dir, { recursive: true });
  const at = "2026-01-01T00:01:00Z";
  const lines = [
    { type: "user", uuid: `${id}-u`, timestamp: at, cwd, sessionId: id, message: { role: "user", content: text } },
    { type: "assistant", uuid: `${id}-a`, timestamp: at, cwd, sessionId: id, message: { role: "assistant", content: [{ type: "text", text: "Noted." }] } },
  ];
  writeFileSync(join(dir, `${id}.jsonl`), lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
}

async function openAppearance(page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Appearance", exact: true }).click();
  return dialog;
}

test("the appearance settings change the page as they say", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "look" }, async (bench) => {
    const { page, rpc } = bench;
    const repo = makeRepo(bench.root, "proj");
    transcript(bench.home, repo, "s1", "Please keep the answers short.");
    const ws = await rpc.call("add_workspace", { path: repo });
    await rpc.call("update_workspace_settings", { id: ws.id, settings: { ...ws.settings, engineType: "claude" } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "proj", exact: true }).click();
    await nav.getByRole("button", { name: "Please keep the answers short." }).click();
    const own = page.locator(".msg-user").first();
    await own.waitFor();
    const track = () => page.evaluate(() => document.querySelector(".message-track").getBoundingClientRect().width);
    assert.ok((await track()) <= 900, "a narrow column by default");

    const dialog = await openAppearance(page);
    await dialog.getByRole("combobox", { name: "Theme", exact: true }).selectOption("dark");
    await dialog.getByRole("combobox", { name: "Dark theme colours" }).selectOption({ label: "Dracula" });
    await dialog.getByLabel("Colour of your messages").fill("#ffcc00");
    await dialog.getByRole("combobox", { name: "Conversation width" }).selectOption("wide");
    await dialog.getByRole("combobox", { name: "Workspace list side" }).selectOption("swapped");
    await dialog.getByRole("checkbox", { name: "Compatibility mode (no animations or shadows)" }).check();
    await dialog.getByRole("checkbox", { name: "Show rate limits as what is left" }).check();
    await page.waitForFunction(() => document.documentElement.dataset.compat === "on");
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".dialog")).boxShadow === "none");
    await bench.screenshot("appearance-dark-dracula");
    const saved = await rpc.call("get_app_settings");
    assert.deepEqual(
      [saved.theme, saved.darkThemePresetId, saved.canvasWidthMode, saved.layoutMode, saved.performanceCompatibilityModeEnabled, saved.usageShowRemaining],
      ["dark", "vscode-dracula", "wide", "swapped", true, true],
    );
    // The colour is saved once the picker rests.
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--user-msg") === "#ffcc00");
    assert.equal((await rpc.call("get_app_settings")).userMsgColor, "#ffcc00");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // The page as chosen: Dracula's background, the message in its colour
    // with dark text, the column as wide as the pane, the workspaces on the right.
    const look = await page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      own: getComputedStyle(document.querySelector(".msg-user")).backgroundColor,
      ownText: getComputedStyle(document.querySelector(".msg-user")).color,
    }));
    assert.deepEqual(look, { bg: "rgb(40, 42, 54)", own: "rgb(255, 204, 0)", ownText: "rgb(0, 0, 0)" });
    assert.ok((await track()) > 900, "the column takes the pane's width");
    const side = await nav.boundingBox();
    assert.ok(side.x > 600, `the workspace list is on the right (x ${side.x})`);
    await bench.screenshot("conversation-dark-wide-swapped");

    // Back to the light theme: its own preset, no colours of the dark one left.
    await rpc.call("update_app_settings", { settings: { ...(await rpc.call("get_app_settings")), theme: "light", lightThemePresetId: "vscode-solarized-light" } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(253, 246, 227)");
    await bench.screenshot("light-solarized");
  });
});

test("the appearance section reads in Chinese", { timeout: 120000 }, async () => {
  await withWorkbench({ name: "look-zh", language: "zh-CN" }, async (bench) => {
    const { page } = bench;
    await page.getByRole("button", { name: "设置", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "设置" });
    await dialog.getByRole("navigation", { name: "设置" }).getByRole("button", { name: "外观", exact: true }).click();
    await dialog.getByRole("combobox", { name: "深色主题配色" }).waitFor();
    await dialog.getByRole("combobox", { name: "工作区列表位置" }).waitFor();
    await bench.screenshot("appearance-zh");
  });
});

test("the agents' folders outside the workspace are browsed and edited in the Files tab", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "agent-folders" }, async (bench) => {
    const { page, rpc } = bench;
    const repo = makeRepo(bench.root, "proj");
    const skill = join(bench.home, ".claude", "skills", "review", "SKILL.md");
    mkdirSync(join(bench.home, ".claude", "skills", "review"), { recursive: true });
    writeFileSync(skill, "---\ndescription: Reviews a change\n---\n# Review\n");
    mkdirSync(join(repo, ".tolvex", "project-map"), { recursive: true });
    writeFileSync(join(repo, ".tolvex", "project-map", "map.json"), '{"nodes":[]}\n');
    const mine = join(bench.root, "my-skills");
    mkdirSync(mine);
    writeFileSync(join(mine, "notes.md"), "# Notes skill\n");
    await rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "proj", exact: true }).click();

    // The person's own skill folder, typed in Settings.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Prompts and skills", exact: true }).click();
    await dialog.getByRole("textbox", { name: "Your own skill folders" }).fill(`  ${mine}\n\n${mine}\n`);
    await dialog.getByRole("button", { name: "Use these skill folders" }).click();
    await page.waitForFunction(() => !document.querySelector('button[aria-busy="true"]'));
    assert.deepEqual((await rpc.call("get_app_settings")).customSkillDirectories, [mine]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: "Files" }).click();
    const folders = page.getByRole("region", { name: "Agent folders outside the workspace" });
    await folders.getByRole("button", { name: `Skill folder ${mine}` }).waitFor();
    await folders.getByRole("button", { name: "Your Claude skills" }).waitFor();
    await folders.getByRole("button", { name: "review" }).click();
    await folders.getByRole("button", { name: "SKILL.md" }).click();
    await page.waitForFunction(() => document.querySelector(".editor-pane")?.textContent?.includes("SKILL.md"));
    await bench.screenshot("agent-folders");
    // A skill shows as Markdown; its source is edited and saved to its file.
    const source = page.getByRole("toolbar", { name: "SKILL.md" }).getByRole("button", { name: "Source" });
    assert.equal(await source.getAttribute("aria-pressed"), "false", "the preview shows: Source is not pressed");
    await source.click();
    assert.equal(await source.getAttribute("aria-pressed"), "true");
    const editor = page.getByRole("textbox", { name: "Editor" });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Look at the tests first.");
    await page.getByRole("button", { name: "Save" }).click();
    await page.waitForFunction(() => !document.querySelector('[aria-label="unsaved changes"]'));
    assert.match(readFileSync(skill, "utf8"), /# Review\nLook at the tests first\.$/);

    // The daemon reads no project map for a browser: that folder is not offered.
    assert.equal(await folders.getByRole("button", { name: /Project map/ }).count(), 0);
    await bench.screenshot("skill-saved");
  });
});

test("an open file's change notices follow their setting", { timeout: 120000 }, async () => {
  await withWorkbench({ name: "change-notices", settings: { detachedExternalChangeAwarenessEnabled: false } }, async (bench) => {
    const { page, rpc } = bench;
    const repo = makeRepo(bench.root, "proj");
    writeFileSync(join(repo, "app.js"), "export const a = 1;\n");
    await rpc.call("add_workspace", { path: repo });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "proj", exact: true }).click();
    await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: "Files" }).click();
    await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "app.js" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Editor"]')?.textContent?.includes("a = 1"));
    // Off: a change made on disk goes unnoticed, coming back to the page
    // included: the page reads the file no more (a read would start at the
    // focus, before the listing asked for after it has come back).
    const reads = [];
    page.on("request", (request) => {
      if (request.url().includes("/api/rpc") && (request.postData() ?? "").includes('"read_workspace_file"')) reads.push(request.postData());
    });
    writeFileSync(join(repo, "app.js"), "export const a = 2;\n");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const listed = page.waitForResponse((response) => response.url().includes("/api/rpc") && (response.request().postData() ?? "").includes('"list_workspace_files"'));
    await page.getByRole("toolbar", { name: "File actions" }).getByRole("button", { name: "Refresh" }).click();
    await listed;
    assert.deepEqual(reads, [], "the open file is not read again while the setting is off");
    const notice = page.getByRole("alert").filter({ hasText: "app.js changed on disk." });
    assert.equal(await notice.count(), 0);
    // Turned on in Settings → General: the same change is noticed.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("checkbox", { name: "Notice when an open file changes on disk" }).check();
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    await page.keyboard.press("Escape");
    await notice.waitFor();
    await bench.screenshot("change-noticed");
  });
});
