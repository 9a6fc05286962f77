// Settings → Shortcuts in a browser: every row is either shown as the
// window's only (a browser keeps that key for its tabs) or, typed on the
// page, does what the row says through the page's own key handlers. Claude
// here names two models in its environment: the model key steps through
// exactly those, as the composer's model menu offers them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { addWorkspace, becomes, makeRepo, valueBecomes, withWorkbench } from "./support.mjs";

// "cmd+shift+p" as the settings write it → Playwright's "Control+Shift+P".
// A listed shortcut as the keys pressed here: Cmd is Ctrl, and Cmd with Ctrl
// is Ctrl+Alt, or Alt+Shift where the desktop keeps Ctrl+Alt (the left and
// right arrows), or Alt with a page key where it keeps both (up and down).
function keysOf(shortcut) {
  const names = { cmd: "Control", ctrl: "Control", control: "Control", shift: "Shift", alt: "Alt", option: "Alt" };
  const parts = shortcut.split("+").map((p) => p.trim().toLowerCase());
  const key = parts.pop();
  const arrow = ["up", "down", "left", "right"].includes(key);
  const vertical = key === "up" || key === "down";
  const both = parts.includes("cmd") && parts.includes("ctrl");
  const mods = both ? (vertical ? ["Alt"] : arrow ? ["Alt", "Shift"] : ["Control", "Alt"]) : [...new Set(parts.map((p) => names[p]))];
  const arrows = both && vertical ? { up: "PageUp", down: "PageDown" } : { up: "ArrowUp", down: "ArrowDown" };
  const named = { ...arrows, left: "ArrowLeft", right: "ArrowRight", tab: "Tab", ",": "Comma" }[key] ?? key.toUpperCase();
  return [...mods, named].join("+");
}

test("every listed shortcut works in a browser or is shown as the window's only", { timeout: 240000 }, async () => {
  const claudeModels = { ANTHROPIC_DEFAULT_SONNET_MODEL: "claude-sonnet-walk", ANTHROPIC_DEFAULT_OPUS_MODEL: "claude-opus-walk" };
  await withWorkbench({ name: "shortcuts-browser", env: claudeModels }, async (bench) => {
    const { page } = bench;
    await addWorkspace(page, makeRepo(bench.root, "apple"), "apple");
    await addWorkspace(page, makeRepo(bench.root, "pear"), "pear");
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "apple", exact: true }).click();
    await page.getByRole("tablist", { name: "apple" }).waitFor();

    await page.keyboard.press("Control+Comma");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation").getByRole("button", { name: "Shortcuts" }).click();
    const table = settings.getByRole("table", { name: "Keyboard shortcuts" });
    await table.waitFor();
    const rows = await table.locator("tbody tr").evaluateAll((trs) =>
      trs.map((r) => ({ action: r.querySelector("th").innerText, shortcut: r.querySelector("input").value, menu: r.cells[2].innerText })),
    );
    await bench.screenshot("listed");
    assert.deepEqual((await bench.accessible("settings: shortcuts")).filter((v) => v.impact === "critical" || v.impact === "serious"), []);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    const heading = () => page.locator("h1.area-title").innerText();
    const pressed = (label) => page.locator(`button[aria-label="${label}"]`).getAttribute("aria-pressed");
    const until = (probe, want) => becomes(probe, want, undefined, 20000);
    const toggles = async (key, label) => {
      const before = await pressed(label);
      await page.keyboard.press(key);
      await until(() => pressed(label), before === "true" ? "false" : "true");
      await page.keyboard.press(key);
      await until(() => pressed(label), before);
    };
    const opensDialog = async (key, name, closeKey = "Escape") => {
      await page.keyboard.press(key);
      await page.getByRole("dialog", { name }).waitFor();
      await page.keyboard.press(closeKey);
      await page.getByRole("dialog", { name }).waitFor({ state: "detached" });
    };
    const newConversation = async () => {
      await page.getByRole("tablist", { name: "apple" }).getByRole("tab", { name: "Home" }).click();
      await page.getByRole("button", { name: "New conversation" }).first().click();
      await page.getByRole("textbox", { name: "Message" }).waitFor();
    };
    const composer = async () => {
      if ((await page.getByRole("textbox", { name: "Message" }).count()) === 0) await newConversation();
    };
    const cycles = async (key, label) => {
      await composer();
      const control = page.getByRole("combobox", { name: label });
      const before = await control.inputValue();
      await page.keyboard.press(key);
      await until(async () => (await control.inputValue()) !== before, true);
    };
    const effects = {
      "Toggle the projects sidebar": async (key) => {
        await page.keyboard.press(key);
        await page.getByRole("button", { name: "Show sidebar" }).waitFor();
        await page.keyboard.press(key);
        await page.getByRole("button", { name: "Show sidebar" }).waitFor({ state: "detached" });
      },
      "Toggle the git panel": (key) => toggles(key, "Toggle right panel"),
      "Toggle search": (key) => opensDialog(key, "Search", key),
      "Toggle the debug panel": (key) => opensDialog(key, "Settings"),
      "New clone conversation": (key) => opensDialog(key, "New clone: apple"),
      "Next workspace": async (key) => {
        await page.keyboard.press(key);
        await until(heading, "pear");
      },
      "Previous workspace": async (key) => {
        await page.keyboard.press(key);
        await until(heading, "apple");
      },
      "Next conversation": async (key) => {
        await newConversation();
        await newConversation();
        const tabs = page.getByRole("tablist", { name: "apple" }).getByRole("tab", { name: "New conversation" });
        await until(() => tabs.count(), 2);
        await page.keyboard.press(key.replace("Down", "Up"));
        await until(() => tabs.first().getAttribute("aria-selected"), "true");
        await page.keyboard.press(key);
        await until(() => tabs.last().getAttribute("aria-selected"), "true");
      },
      "Previous conversation": async (key) => {
        const tabs = page.getByRole("tablist", { name: "apple" }).getByRole("tab", { name: "New conversation" });
        await page.keyboard.press(key);
        await until(() => tabs.first().getAttribute("aria-selected"), "true");
      },
      // What the model menu offers, round and round; never the empty
      // default field, which the menu does not offer.
      "Cycle the model": async (key) => {
        await composer();
        await valueBecomes(page.getByRole("combobox", { name: "Agent" }), "claude");
        const field = page.getByRole("combobox", { name: "Model" });
        const said = page.getByRole("status").filter({ hasText: /^Model: / });
        const seen = [];
        for (let press = 0; press < 3; press++) {
          await page.keyboard.press(key);
          const want = ["claude-sonnet-walk", "claude-opus-walk", "claude-sonnet-walk"][press];
          await until(() => field.inputValue(), want);
          await said.filter({ hasText: want }).waitFor();
          seen.push(await field.inputValue());
        }
        assert.deepEqual(seen, ["claude-sonnet-walk", "claude-opus-walk", "claude-sonnet-walk"]);
        assert.equal(await page.getByText(/offers no other model/).count(), 0);
        await bench.screenshot("model-cycled");
      },
      "Cycle the access mode": (key) => cycles(key, "Access mode"),
      "Cycle the reasoning effort": (key) => cycles(key, "Reasoning effort"),
      // The composer's own key, in its message box: with no collaboration
      // mode to cycle it moves the focus back and leaves the access mode.
      "Cycle the collaboration mode": async (key) => {
        await composer();
        const box = page.getByRole("textbox", { name: "Message" });
        await box.focus();
        const control = page.getByRole("combobox", { name: "Access mode" });
        const before = await control.inputValue();
        await page.keyboard.press(key);
        await until(() => box.evaluate((el) => el !== document.activeElement), true);
        await valueBecomes(control, before);
      },
    };
    // Walked in the window by the same page handlers with a running turn and
    // a saved session (the window test of the shortcuts); here the key only
    // has to reach the page, which needs no agent.
    const withoutEffectHere = new Set(["Interrupt the turn", "Archive the conversation"]);

    const order = ["Toggle the projects sidebar", "Toggle the git panel", "Toggle search", "Toggle the debug panel", "New clone conversation", "Next workspace", "Previous workspace", "Next conversation", "Previous conversation", "Cycle the model", "Cycle the access mode", "Cycle the reasoning effort", "Cycle the collaboration mode"];
    const byAction = new Map(rows.map((r) => [r.action, r]));
    for (const action of order) {
      const row = byAction.get(action);
      assert.ok(row, `${action} is listed`);
      assert.doesNotMatch(row.menu, /^Window only/, action);
      await effects[action](keysOf(row.shortcut));
    }
    for (const row of rows) {
      if (order.includes(row.action) || withoutEffectHere.has(row.action)) continue;
      // The rest: keys a browser keeps for its own tabs, said so in the row.
      assert.match(row.menu, /^Window only: a browser keeps /, `${row.action} (${row.shortcut}) is walked or shown as the window's only`);
    }
    assert.deepEqual(
      rows.filter((r) => /^Window only/.test(r.menu)).map((r) => r.action).sort(),
      ["Close the conversation", "New conversation", "New worktree conversation", "Toggle the terminal"],
    );
    await bench.screenshot("walked");
    assert.deepEqual(bench.errors, []);
  });
});
