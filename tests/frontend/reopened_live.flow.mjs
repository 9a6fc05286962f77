// A conversation whose tab was closed and opened again shows its next turns
// live: Claude, Gemini and OpenCode in a browser against the real daemon, the
// real agents and the loopback model. Each answers a first message, its tab
// is closed (its × or Ctrl+W) and opened again (the sidebar or Sessions), and
// the next message's answer and the end of its turn show without a reload;
// a turn held by the model and stopped in the reopened tab ends there too.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const OPENCODE_TITLE = "Loopback title";
const ROUNDS = [
  { agent: "Claude", close: "button", reopen: "sidebar", stop: true },
  { agent: "Gemini", close: "key", reopen: "sessions" },
  { agent: "OpenCode", close: "button", reopen: "sessions" },
];

async function closeTab(page, tab, how) {
  const name = (await tab.getAttribute("aria-label")) ?? (await tab.innerText()).trim();
  if (how === "key") {
    await page.getByRole("textbox", { name: "Message" }).focus();
    await page.keyboard.press("Control+w");
  } else {
    // The pointer's close mark, which the tab list keeps out of the
    // accessibility tree (Delete on the tab closes it there).
    await page.getByTitle(`Close ${name}`, { exact: true }).click();
  }
  await tab.waitFor({ state: "detached" });
}

// The session's row, by its first message or the title the agent gave it
// (OpenCode names its sessions through the loopback model).
async function reopen(page, agent, where) {
  const named = new RegExp(`^(say First from ${agent}\\.|${OPENCODE_TITLE})`);
  if (where === "sidebar") {
    await page.getByRole("list", { name: "Conversations of proj" }).getByRole("button", { name: named }).first().click();
    return;
  }
  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("button", { name: "All sessions" }).click();
  const row = page.getByRole("region", { name: "Sessions" }).getByRole("button", { name: named }).first();
  await row.waitFor({ timeout: 60000 });
  await row.click();
}

test("a reopened conversation shows its next turns as they run", { timeout: 600000 }, async () => {
  await withBench(await startConversationBench("reopened-live"), async (bench) => {
    const { page } = bench;
    const strip = page.getByRole("tablist", { name: "proj" });
    for (const { agent, close, reopen: where, stop } of ROUNDS) {
      let log = await newConversation(page, agent);
      await send(page, `say First from ${agent}.`);
      await log.getByText(`First from ${agent}.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
      // The address names the session once the agent has named it.
      await page.waitForURL((url) => new RegExp(`/s/${agent.toLowerCase()}/[^/]+$`).test(url.pathname), { timeout: 60000 });
      const tab = strip.getByRole("tab", { selected: true });
      const title = (await tab.innerText()).trim();
      await closeTab(page, strip.getByRole("tab", { name: title, exact: true }), close);

      await reopen(page, agent, where);
      await strip.getByRole("tab", { selected: true, name: new RegExp(`First from ${agent}|${OPENCODE_TITLE}`) }).waitFor({ timeout: 60000 });
      log = page.getByRole("log", { name: "Conversation" });
      await log.getByText(`First from ${agent}.`, { exact: true }).waitFor({ timeout: 60000 });

      await send(page, `say Second from ${agent}.`);
      await log.getByText(`Second from ${agent}.`, { exact: true }).waitFor({ timeout: 120000 });
      await turnEnded(page, 120000);
      assert.equal(await page.getByRole("button", { name: "Stop", exact: true }).count(), 0, `${agent}: Stop stays after the answer`);
      await bench.screenshot(`${agent.toLowerCase()}-reopened-answered`);

      if (stop) {
        await send(page, "hold");
        const stopButton = page.getByRole("button", { name: "Stop", exact: true });
        await stopButton.waitFor({ timeout: 60000 });
        await bench.model.waitForHeld?.();
        await stopButton.click();
        await turnEnded(page, 120000);
        await bench.screenshot(`${agent.toLowerCase()}-reopened-stopped`);
      }
    }
    assert.deepEqual(bench.errors, []);
  });
});
