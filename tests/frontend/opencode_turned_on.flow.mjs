// OpenCode turned off, then on, as a person does it in the browser against the
// real daemon with the real OpenCode on the loopback model: Settings → Agents
// first says OpenCode is turned off (in red); once the "OpenCode enabled" box
// is ticked and saved and OpenCode has answered a message, the page says it
// is installed, with no "Detect again" pressed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");
const OFF = "The OpenCode agent is turned off in Settings → Agents.";

async function openAgents(page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Agents", exact: true }).click();
  const row = dialog
    .getByRole("table", { name: "Agents found" })
    .getByRole("row")
    .filter({ has: page.getByRole("rowheader", { name: "OpenCode", exact: true }) });
  await row.waitFor({ timeout: 60000 });
  return { dialog, row };
}

test("OpenCode turned on and answering is no longer said to be turned off", { timeout: 360000 }, async () => {
  await withBench(await startConversationBench("opencode-turned-on", { settings: { opencodeEnabled: false } }), async (bench) => {
    const { page } = bench;
    const detect = (dialog) => dialog.getByRole("button", { name: "Detect again" });

    // Off: its row says so, in red.
    let { dialog, row } = await openAgents(page);
    const offCell = row.getByRole("cell", { name: OFF, exact: true });
    await offCell.waitFor({ timeout: 60000 });
    assert.match((await offCell.getAttribute("class")) ?? "", /settings-status-bad/);
    await bench.screenshot("opencode-off-in-agents");

    // The person ticks the box and saves.
    const box = dialog.getByRole("checkbox", { name: "OpenCode enabled" });
    await box.setChecked(true);
    const form = box.locator("xpath=ancestor::form");
    await form.getByRole("button", { name: "Save", exact: true }).click();
    await form.getByRole("status").filter({ hasText: "Saved." }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // OpenCode answers a message.
    const log = await newConversation(page, "OpenCode");
    await send(page, "say Hello once turned on.");
    await log.getByText("Hello once turned on.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);

    // Back in Settings → Agents: installed, and the old sentence is gone,
    // though "Detect again" was never pressed.
    ({ dialog, row } = await openAgents(page));
    await detect(dialog).and(page.locator(":enabled")).waitFor({ timeout: 60000 });
    const installed = row.getByRole("cell", { name: "Installed", exact: true });
    await installed.waitFor({ timeout: 60000 });
    assert.match((await installed.getAttribute("class")) ?? "", /settings-status-ok/);
    assert.equal(await dialog.getByText(OFF).count(), 0, "the turned-off sentence stays");
    await row.scrollIntoViewIfNeeded();
    await bench.screenshot("opencode-on-in-agents");
    assert.deepEqual(serious(await bench.accessible("Settings → Agents with OpenCode on")), []);
    assert.deepEqual(bench.errors, []);
  });
});
