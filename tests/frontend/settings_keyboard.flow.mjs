// The settings without a mouse: the section navigation answers the arrow
// keys, Tab from it reaches every control of the chosen section, and a
// setting is changed and saved with the keyboard alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withWorkbench } from "./support.mjs";

// What has focus, as a person hears it: role and accessible name, and
// whether it lies in the open section.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const label = el.getAttribute("aria-label") ?? el.labels?.[0]?.textContent ?? el.textContent ?? "";
    return {
      tag: el.tagName.toLowerCase(),
      name: label.trim(),
      current: el.getAttribute("aria-current"),
      inSection: !!el.closest("section.settings-section"),
      inNav: !!el.closest("nav"),
    };
  });
}

// Marks every control of the open section a person could operate; answers
// their count. A radio group is one stop (its other buttons take the arrows).
function markControls(page) {
  return page.evaluate(() => {
    const section = document.querySelector("section.settings-section");
    const seen = new Set();
    let n = 0;
    for (const el of section.querySelectorAll("input, select, textarea, button, a[href], [tabindex]")) {
      if (el.matches(":disabled") || el.getAttribute("tabindex") === "-1" || el.closest("[inert], [hidden]")) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      if (el.type === "radio") {
        if (seen.has(el.name)) continue;
        seen.add(el.name);
        for (const r of section.querySelectorAll(`input[type=radio][name="${CSS.escape(el.name)}"]`)) r.dataset.kbGroup = el.name;
      }
      el.dataset.kbWant = String(n++);
    }
    window.__kbReached = new Set();
    return n;
  });
}

function noteReached(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el) return;
    if (el.dataset.kbWant) window.__kbReached.add(el.dataset.kbWant);
    if (el.dataset.kbGroup) {
      const first = document.querySelector(`[data-kb-group="${CSS.escape(el.dataset.kbGroup)}"][data-kb-want]`);
      if (first) window.__kbReached.add(first.dataset.kbWant);
    }
  });
}

function unreached(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("section.settings-section [data-kb-want]")]
      .filter((el) => !window.__kbReached.has(el.dataset.kbWant))
      .map((el) => `${el.tagName.toLowerCase()} ${el.getAttribute("aria-label") ?? el.labels?.[0]?.textContent ?? el.textContent}`),
  );
}

test("every setting is reached and changed with the keyboard alone", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "settings-keyboard" }, async (bench) => {
    const { page } = bench;
    await page.getByRole("button", { name: "Settings" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Settings" });
    const nav = dialog.getByRole("navigation", { name: "Settings" });
    await nav.waitFor();
    const names = await nav.getByRole("button").allTextContents();
    assert.ok(names.length >= 10, names.join(", "));

    // Into the navigation by Tab: it is one stop, on the open section.
    let at = null;
    for (let i = 0; i < 40 && !at?.inNav; i++) {
      await page.keyboard.press("Tab");
      at = await focused(page);
    }
    assert.deepEqual([at?.name, at?.current], ["General", "page"]);
    await page.keyboard.press("ArrowUp");
    assert.equal((await focused(page))?.name, names.at(-1), "the arrows wrap round");
    await page.keyboard.press("Home");
    assert.equal((await focused(page))?.name, names[0]);

    // Every section: its controls all reached by Tab from the navigation.
    for (let s = 0; s < names.length; s++) {
      if (s > 0) await page.keyboard.press("ArrowDown");
      const name = names[s];
      assert.deepEqual(await focused(page).then((f) => [f?.name, f?.current]), [name, "page"]);
      const region = dialog.getByRole("region", { name });
      await region.waitFor();
      await region.getByRole("status").filter({ hasText: "Loading" }).waitFor({ state: "detached" });
      const wanted = await markControls(page);
      for (let i = 0; i < wanted + 40; i++) {
        await page.keyboard.press("Tab");
        const f = await focused(page);
        await noteReached(page);
        if (f?.inNav) break;
      }
      assert.deepEqual(await unreached(page), [], `section ${name}: every control reached by Tab`);
      // back in the navigation, on this section
      assert.equal((await focused(page))?.name, name);
      if (s === 1) await bench.screenshot("appearance-by-keyboard");
    }

    // A change by keyboard: Appearance, the interface scale typed and saved.
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press("Tab");
      if ((await focused(page))?.name === "Interface scale") break;
    }
    assert.equal((await focused(page))?.name, "Interface scale");
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.type("1.5");
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press("Tab");
      if ((await focused(page))?.name === "Save") break;
    }
    await page.keyboard.press("Enter");
    await dialog.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    assert.equal((await bench.rpc.call("get_app_settings")).uiScale, 1.5);
    await bench.screenshot("saved-by-keyboard");

    // Escape closes the settings.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // The Codex section in Chinese, dark, on a phone's width.
    await page.setViewportSize({ width: 390, height: 800 });
    // Made narrow, the page has put its sidebar away: Settings is in it.
    await page.getByRole("navigation", { name: "Workspaces" }).waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "Show sidebar" }).click();
    await page.getByRole("button", { name: "Settings" }).click();
    await dialog.getByRole("combobox", { name: "Theme" }).selectOption("dark");
    await dialog.getByRole("combobox", { name: "Language" }).selectOption("zh");
    const zh = page.getByRole("dialog", { name: "设置" });
    await zh.getByRole("navigation", { name: "设置" }).getByRole("button", { name: "Codex" }).click();
    await zh.getByRole("radio", { name: "关", exact: true }).waitFor();
    await bench.screenshot("codex-zh-dark-narrow");
    assert.deepEqual(bench.errors, []);
  });
});
