// Codex's models read the same wherever they are listed, in the browser
// against the real daemon and the real Codex: the composer's model field
// offers what Codex's app-server lists for the workspace, and Settings →
// Agents names that same list in Codex's row.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

// The composer's offer and the Settings row, compared: the same names in
// the same order (the row marks the default with " *").
// `before`: a list the composer offered earlier, which it must have left.
async function compare(bench, shot, before = null) {
  const { page } = bench;
  const field = page.getByRole("combobox", { name: "Model" });
  await field.focus();
  const options = page.getByRole("listbox", { name: "Models" }).getByRole("option");
  await options.first().waitFor({ timeout: 90000 });
  let offered = await options.allTextContents();
  for (let tries = 0; before && JSON.stringify(offered) === JSON.stringify(before); tries++) {
    assert.ok(tries < 600, "the composer still offers the list from before Codex ran");
    await new Promise((resolve) => setTimeout(resolve, 100));
    offered = await options.allTextContents();
  }
  await bench.screenshot(`${shot}-composer`);
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
  const row = dialog.getByRole("table", { name: "Agents found" }).getByRole("row", { name: /^Codex/ });
  const tags = row.getByRole("listitem");
  const named = async () => (await tags.allTextContents()).map((t) => t.replace(/ \*$/, ""));
  for (let tries = 0; (await named()).length !== offered.length; tries++) {
    assert.ok(tries < 300, `Settings names ${JSON.stringify(await named())}, the composer offers ${JSON.stringify(offered)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const inSettings = await named();
  inSettings.forEach((name, i) => assert.ok(offered[i].startsWith(name), `${name} is not the composer's ${offered[i]}`));
  await bench.screenshot(`${shot}-settings`);
  assert.deepEqual(serious(await bench.accessible(`Settings → Agents, ${shot}`)), []);
  await page.keyboard.press("Escape");
  return offered;
}

// The one default each place names is the model Codex's configuration
// names (gpt-5.5 here): the composer badges it alone, Settings stars it
// alone, and both list it.
async function defaultIsConfigured(bench, shot) {
  const { page } = bench;
  const configured = /gpt-5\.5/i;
  const field = page.getByRole("combobox", { name: "Model" });
  assert.equal(await field.getAttribute("placeholder"), "Default: gpt-5.5");
  await field.focus();
  const options = page.getByRole("listbox", { name: "Models" }).getByRole("option");
  await options.first().waitFor();
  const badged = (await options.allTextContents()).filter((text) => /default/.test(text));
  assert.equal(badged.length, 1, `${shot}: the composer badges ${JSON.stringify(badged)} as the default`);
  assert.match(badged[0], configured, `${shot}: the composer badges ${badged[0]} as the default`);
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
  const tags = dialog.getByRole("table", { name: "Agents found" }).getByRole("row", { name: /^Codex/ }).getByRole("listitem");
  await tags.first().waitFor();
  const starred = (await tags.allTextContents()).filter((text) => text.endsWith(" *"));
  assert.equal(starred.length, 1, `${shot}: Settings stars ${JSON.stringify(starred)} as the default`);
  assert.match(starred[0], configured, `${shot}: Settings stars ${starred[0]} as the default`);
  await bench.screenshot(`${shot}-default-is-configured`);
  await page.keyboard.press("Escape");
}

test("Codex's models are one list in the composer and in Settings", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("codex-models"), async (bench) => {
    const { page } = bench;
    // Before Codex runs in the workspace: the list detection found, in both.
    const log = await newConversation(page, "Codex");
    const detected = await compare(bench, "before-codex-runs");
    await defaultIsConfigured(bench, "before-codex-runs");
    // Once its app-server runs, the list it gives, in both.
    await send(page, "say Hello from Codex.");
    await log.getByText("Hello from Codex.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await compare(bench, "codex-running", detected);

    // The default named is the model a turn runs with: the one Codex's
    // configuration names (gpt-5.5 here), and no other, in both places.
    await defaultIsConfigured(bench, "codex-running");
    assert.deepEqual(bench.errors, []);
  });
});
