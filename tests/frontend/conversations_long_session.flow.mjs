// A long stored session opened from the session list: it opens at its end
// with its last answer in view, the marks of the person's messages stand
// beside the list (not under it, where thousands of them squeezed the list
// to nothing), and the list scrolls back to its first message, by hand and
// by a mark, and forward to its end again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded, writeLongSession } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const COUNT = 800;
const LAST = `That is all for part ${COUNT / 2 - 1}.`;

// Whether a text of the conversation's log is in the part of it on screen
// (the log is looked up each time: a list that fills from empty is a new one).
function shownInLog(text) {
  const el = document.querySelector('[role="log"][aria-label="Conversation"]');
  if (!el) return false;
  const box = el.getBoundingClientRect();
  return [...el.querySelectorAll(".message-row")].some((row) => {
    const r = row.getBoundingClientRect();
    return r.bottom > box.top + 1 && r.top < box.bottom - 1 && (row.textContent ?? "").includes(text);
  });
}
const inView = (page, text) => page.evaluate(shownInLog, text);
const waitInView = (page, text) => page.waitForFunction(shownInLog, text);

test("a long stored session opens at its end beside its message marks and scrolls to its first message", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-long-session", { viewport: { width: 1100, height: 700 } }), async (bench) => {
    const { page, home } = bench;
    await newConversation(page, "Claude");
    await send(page, "say The seed answers.");
    await turnEnded(page);
    writeLongSession(home, COUNT, "Long stored session", Date.now() + 60000);

    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const row = page.getByRole("region", { name: "Sessions" }).getByRole("button", { name: /^Long stored session/ }).first();
    await row.waitFor({ timeout: 60000 });
    await row.click();

    // At its end: the last answer on screen, the list taking the height it
    // has, the marks (one per question) to its right.
    const log = page.getByRole("log", { name: "Conversation" });
    await waitInView(page, LAST);
    const marks = page.getByRole("navigation", { name: "Your messages" });
    await marks.getByRole("button", { name: new RegExp(`^Go to your message ${COUNT / 2}\\b`) }).waitFor();
    assert.equal(await marks.getByRole("button").count(), COUNT / 2);
    const logBox = await log.boundingBox();
    const marksBox = await marks.boundingBox();
    assert.ok(logBox.height > 300, `the list is ${logBox.height} px high`);
    assert.ok(marksBox.x >= logBox.x + logBox.width - 1, `the marks at x ${marksBox.x}, the list ends at ${logBox.x + logBox.width}`);
    assert.ok(marksBox.height <= logBox.height + 1, `the marks are ${marksBox.height} px high beside a list of ${logBox.height}`);
    assert.ok(await inView(page, LAST));
    // Once it has painted, rows above the screen are in the page too, so a
    // scroll up shows them at once.
    await page.waitForFunction(() => {
      const el = document.querySelector('[role="log"][aria-label="Conversation"]');
      const top = el?.getBoundingClientRect().top ?? 0;
      return [...(el?.querySelectorAll(".message-row") ?? [])].some((row) => row.getBoundingClientRect().bottom <= top);
    });
    await bench.screenshot("opened");

    // Its start by hand, then its end by the jump the view offers.
    await log.focus();
    await page.keyboard.press("Home");
    await waitInView(page, "Long stored session");
    assert.equal(await inView(page, LAST), false);
    await page.getByRole("button", { name: /Jump to the end/ }).click();
    await waitInView(page, LAST);

    // A mark brings its question into view: the first one, and one midway.
    await marks.getByRole("button", { name: /^Go to your message 1\b/ }).click();
    await waitInView(page, "Long stored session");
    await marks.getByRole("button", { name: /^Go to your message 200\b/ }).click();
    await waitInView(page, "Question 199: how does part 199 work?");
    await bench.screenshot("midway");
  });
});
