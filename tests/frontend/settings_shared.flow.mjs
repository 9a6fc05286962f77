// Settings as two people on one daemon meet them, and a settings file that
// is not settings at the start: two browser pages each save a change from a
// Settings page opened before the other's save, and neither change is lost;
// the file's problem is said in the page, naming the file, until a save
// replaced it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { withWorkbench } from "./support.mjs";

async function openGeneralSettings(page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "General", exact: true }).click();
  return dialog;
}

// Waits until the control shows `value` (a change another page saved).
async function showsValue(control, value) {
  const handle = await control.elementHandle();
  await control.page().waitForFunction(([el, wanted]) => el.value === wanted, [handle, value]);
}

test("two pages saving settings lose nothing of each other's", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "settings-shared", settings: { theme: "dark", defaultEngine: "claude" } }, async (bench) => {
    const a = bench.page;
    const b = await a.context().newPage();
    await b.goto(`${bench.origin}/app?token=${encodeURIComponent(bench.token)}`);
    await b.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);

    // A opens its Settings first; B then sets the theme, which saves at once.
    const inA = await openGeneralSettings(a);
    const inB = await openGeneralSettings(b);
    await inB.getByRole("combobox", { name: "Theme" }).selectOption("light");
    await bench.screenshot("b-set-light");

    // A, its page opened before, picks another default agent and saves.
    await inA.getByRole("combobox", { name: "Default agent" }).selectOption("codex");
    await inA.getByRole("button", { name: "Save" }).click();
    await inA.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    const held = await bench.rpc.call("get_app_settings");
    assert.equal(held.theme, "light", "B's theme stays");
    assert.equal(held.defaultEngine, "codex", "A's agent is saved");

    // Each page shows the other's change without a reload.
    await showsValue(inA.getByRole("combobox", { name: "Theme" }), "light");
    await showsValue(inB.getByRole("combobox", { name: "Default agent" }), "codex");
    await bench.screenshot("a-saved-agent");
    await bench.accessible("settings general, two pages");
    await b.close();
  });
});

test("a Chinese page says a settings file of wrong types in Chinese, naming the file and the line", { timeout: 240000 }, async () => {
  await withWorkbench(
    {
      name: "settings-wrong-types-zh",
      language: "zh-CN",
      prepare: ({ root }) => {
        writeFileSync(join(root, "data", "settings.json"), '{\n  "theme": 5\n}\n');
      },
    },
    async (bench) => {
      const { page } = bench;
      const file = join(bench.root, "data", "settings.json");
      const notice = page.getByRole("alert").filter({ hasText: "中没有程序能使用的设置" });
      await notice.waitFor();
      const text = await notice.innerText();
      assert.ok(text.includes(file), `the notice names ${file}: ${text}`);
      assert.match(text, /第 2 行第 \d+ 列的值不是该设置能接受的类型或取值/);
      // No English but the file's path.
      assert.doesNotMatch(text.replace(file, ""), /[A-Za-z]{2,}/);
      await bench.screenshot("wrong-types-notice-zh");
    },
  );
});

test("a settings file that is not settings is said in the page at the start, naming the file", { timeout: 240000 }, async () => {
  const broken = '{"theme": "dark",';
  await withWorkbench(
    {
      name: "settings-not-settings",
      prepare: ({ root }) => {
        writeFileSync(join(root, "data", "settings.json"), broken);
      },
    },
    async (bench) => {
      const { page } = bench;
      const file = join(bench.root, "data", "settings.json");
      const notice = page.getByRole("alert").filter({ hasText: "does not hold settings the program can use" });
      await notice.waitFor();
      const text = await notice.innerText();
      assert.ok(text.includes(file), `the notice names ${file}: ${text}`);
      assert.match(text, /runs on the default settings/);
      // Where the file stops being JSON, in the page's words, not the reader's.
      assert.match(text, /\(it is not valid JSON at line 1, column \d+\)/);
      assert.doesNotMatch(text, /EOF|expected/);
      await bench.screenshot("not-settings-notice");

      // The next save keeps the file aside, and a reloaded page says no more.
      const dialog = await openGeneralSettings(page);
      await dialog.getByRole("combobox", { name: "Theme" }).selectOption("light");
      await page.getByRole("status").filter({ hasText: "settings.json.corrupt-" }).waitFor();
      const kept = readdirSync(join(bench.root, "data")).filter((f) => f.startsWith("settings.json.corrupt-"));
      assert.equal(kept.length, 1);
      assert.equal((await bench.rpc.call("get_settings_file_notice")).problem, null);
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
      assert.equal(await page.getByRole("alert").filter({ hasText: "does not hold settings" }).count(), 0);
    },
  );
});
