// Settings in the browser against the real daemon: theme and language kept
// across a reload, a refusal shown at its field, secrets never shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { valueBecomes, withWorkbench } from "./support.mjs";

test("a person changes the theme and the language and finds them kept", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "settings", settings: { remoteBackendToken: "remote-secret-token-abcdef123456" } }, async (bench) => {
    const { page } = bench;
    await page.getByRole("button", { name: "Settings" }).click();
    let dialog = page.getByRole("dialog", { name: "Settings" });
    const nav = dialog.getByRole("navigation", { name: "Settings" });
    for (const name of ["General", "Appearance", "Agents", "Providers", "Remote", "Usage", "Diagnostics", "Shortcuts"]) {
      await nav.getByRole("button", { name, exact: true }).waitFor();
    }
    await dialog.getByRole("combobox", { name: "Theme" }).selectOption("dark");
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal((await bench.rpc.call("get_app_settings")).theme, "dark");
    await bench.screenshot("dark");
    await bench.accessible("settings general, dark");

    // The daemon's own refusal lands at the field it is about, and what was
    // typed stays.
    await dialog.getByRole("checkbox", { name: "Use a network proxy" }).check();
    await dialog.getByRole("button", { name: "Save" }).click();
    const proxyUrl = dialog.getByRole("textbox", { name: "Proxy URL" });
    await page.waitForFunction(() => {
      const input = [...document.querySelectorAll("input")].find((i) => i.labels?.[0]?.textContent === "Proxy URL");
      const message = input && document.getElementById(input.getAttribute("aria-describedby") ?? "");
      return message?.textContent === "Proxy URL is required when network proxy is enabled.";
    });
    assert.equal(await proxyUrl.getAttribute("aria-invalid"), "true");
    assert.equal(await dialog.getByRole("checkbox", { name: "Use a network proxy" }).isChecked(), true);
    assert.equal((await bench.rpc.call("get_app_settings")).systemProxyEnabled, false);
    await bench.screenshot("proxy-refused");
    await dialog.getByRole("checkbox", { name: "Use a network proxy" }).uncheck();

    // A local check of the scale, then a good value saved.
    await nav.getByRole("button", { name: "Appearance" }).click();
    const scale = dialog.getByRole("textbox", { name: "Interface scale" });
    await scale.fill("3");
    await dialog.getByRole("button", { name: "Save" }).click();
    // The refusal names the field as the form shows it, not its key.
    await dialog.getByRole("alert").filter({ hasText: "Interface scale must be between 0.8 and 2.6." }).waitFor();
    await bench.accessible("settings appearance with a refusal");
    await scale.fill("1.25");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    assert.equal((await bench.rpc.call("get_app_settings")).uiScale, 1.25);
    // The interface takes the scale at once.
    await page.waitForFunction(() => getComputedStyle(document.documentElement).zoom === "1.25");

    // The remote token is shown masked, and an untouched mask saves the token unchanged.
    await nav.getByRole("button", { name: "Remote" }).click();
    const token = dialog.getByRole("textbox", { name: "Remote backend token" });
    const shown = await token.inputValue();
    assert.ok(shown.startsWith("••••"), `masked: ${shown}`);
    assert.ok(!(await page.content()).includes("remote-secret-token"), "the token is nowhere in the page");
    await dialog.getByRole("textbox", { name: "Remote backend host" }).fill("127.0.0.1:4999");
    await dialog.getByRole("button", { name: "Save", exact: true }).first().click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    const saved = await bench.rpc.call("get_app_settings");
    assert.equal(saved.remoteBackendHost, "127.0.0.1:4999");
    assert.equal(saved.remoteBackendToken, "remote-secret-token-abcdef123456");
    // The web service this page came through: running, with its address.
    await dialog.getByRole("status", { name: "Web service status" }).filter({ hasText: "Running" }).waitFor();
    await dialog.getByRole("link", { name: new RegExp(`:${new URL(bench.origin).port}`) }).first().waitFor();
    await dialog.getByRole("button", { name: "Start web service" }).waitFor();
    await bench.screenshot("remote");

    // What the daemon does not serve says so instead of failing.
    await nav.getByRole("button", { name: "Usage" }).click();
    await dialog.getByRole("region", { name: "Usage" }).getByText("Not available here", { exact: false }).waitFor();

    // The agents' instruction files and Codex's config.toml, edited as text
    // through the daemon.
    await nav.getByRole("button", { name: "Prompts and skills" }).click();
    const file = dialog.getByRole("combobox", { name: "File" }).first();
    await file.selectOption({ label: "Codex config.toml" });
    const content = dialog.getByRole("textbox", { name: "Content" });
    await page.waitForFunction(() => [...document.querySelectorAll("textarea")].some((t) => t.value.includes('model_provider = "fake"')));
    await content.fill((await content.inputValue()) + "\n# kept by the page\n");
    await dialog.getByRole("button", { name: "Save", exact: true }).first().click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    const config = readFileSync(join(bench.home, ".codex/config.toml"), "utf8");
    assert.match(config, /model_provider = "fake"/);
    assert.match(config, /# kept by the page\n$/);
    await file.selectOption({ label: "Global AGENTS.md" });
    await dialog.getByText("The file does not exist yet; saving makes it.").waitFor();
    await content.fill("Answer briefly.\n");
    await dialog.getByRole("button", { name: "Save", exact: true }).first().click();
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    assert.equal(readFileSync(join(bench.home, ".codex/AGENTS.md"), "utf8"), "Answer briefly.\n");
    await bench.screenshot("agent-files");

    // Chinese, then a reload: both choices are still there.
    await nav.getByRole("button", { name: "General" }).click();
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.getByRole("dialog", { name: "设置" }).waitFor();
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await page.getByRole("button", { name: "设置" }).click();
    dialog = page.getByRole("dialog", { name: "设置" });
    await valueBecomes(dialog.getByRole("combobox", { name: "主题" }), "dark");
    await valueBecomes(dialog.getByRole("combobox", { name: "语言" }), "zh");
    await bench.screenshot("chinese-after-reload");
    await bench.accessible("settings in Chinese, dark");

    // Narrow screen: the sections stay reachable.
    await page.setViewportSize({ width: 390, height: 800 });
    await dialog.getByRole("navigation", { name: "设置" }).getByRole("button", { name: "快捷键" }).click();
    await dialog.getByRole("table", { name: "键盘快捷键" }).waitFor();
    await bench.screenshot("narrow-shortcuts");
    await bench.accessible("settings shortcuts, narrow, Chinese");
    assert.deepEqual(bench.errors, []);
  });
});
