// The conversation follows its stream in the browser against the real daemon
// and a real Claude: a long answer keeps its end in view while the person
// has not scrolled up; scrolled up, the view stays and offers a jump to the
// end. A message queued during a turn is sent after Stop, not dropped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

// How far the log's end is below what it shows, in pixels.
const belowEnd = (log) => log.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

test("the conversation follows its end and keeps a queued message on Stop", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-follow", { viewport: { width: 1000, height: 620 } }), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Claude");

    // A long streamed answer: its last words are in view while it streams
    // and after the turn ended.
    await send(page, "stream 900");
    await log.getByText(/w40 /).waitFor({ timeout: 90000 });
    await page.waitForFunction((el) => el.scrollHeight > el.clientHeight * 1.5, await log.elementHandle(), { timeout: 90000 });
    await log.getByText(/END\./).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await page.waitForFunction((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 48, await log.elementHandle());
    await bench.screenshot("followed");
    assert.equal(await page.getByRole("button", { name: /Jump to the end/ }).count(), 0);

    // Scrolled up, a new turn leaves the view where it is and offers the jump.
    await log.hover();
    await page.mouse.wheel(0, -800);
    await page.waitForFunction((el) => el.scrollHeight - el.scrollTop - el.clientHeight > 300, await log.elementHandle());
    const jump = page.getByRole("button", { name: /Jump to the end/ });
    await jump.waitFor();
    const before = await log.evaluate((el) => el.scrollTop);
    await send(page, "say Second answer arrived.");
    await log.getByText("Second answer arrived.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    assert.ok(Math.abs((await log.evaluate((el) => el.scrollTop)) - before) < 4, "the view stays where the person left it");
    assert.ok((await belowEnd(log)) > 300);
    await bench.screenshot("jump-offered");
    await jump.click();
    await page.waitForFunction((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 48, await log.elementHandle());
    await jump.waitFor({ state: "detached" });
    assert.ok(await log.getByText("Second answer arrived.", { exact: true }).isVisible());

    // A message queued while a turn holds goes out after Stop.
    await send(page, "hold");
    await page.getByRole("button", { name: "Stop" }).waitFor();
    await send(page, "say Sent after the stop.");
    const queued = page.getByRole("list", { name: "Waiting for the turn to end" });
    await queued.getByText("say Sent after the stop.").waitFor();
    await bench.screenshot("queued");
    await page.getByRole("button", { name: "Stop" }).click();
    await log.getByText("Sent after the stop.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);
    await page.waitForFunction((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 48, await log.elementHandle());
    await bench.screenshot("after-stop");
    assert.deepEqual(bench.errors, []);
  });
});
