// An agent's answer as the page shows it, and the current conversation's
// shortcuts, against the real daemon and the real Claude program on the
// loopback model service: a diagram with the usual arrow draws, a link with a
// dollar in its address and math inside a link stay whole, a direction
// override shows as a mark, the message anchors lead back to a message, and
// the interrupt, archive and close shortcuts do what they say.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const ANSWER = [
  "Here is the flow:",
  "",
  "```mermaid",
  "flowchart TD",
  "  A[Start] --> B{Ready?}",
  "  B -->|yes| C[Ship]",
  "  B -.-> D[Wait]",
  "```",
  "",
  "See [the price page](https://example.com/q?cost=$5$) and [the formula $E=mc^2$](https://example.com/e).",
  "",
  "The file is report\u202Edm.exe.",
].join("\n");

test("an answer's diagram, links, math and names show as written, and the conversation's shortcuts act", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-page"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Claude");
    await send(page, "say-block\n" + ANSWER);
    const answer = log.getByRole("article", { name: "Claude" }).last();
    await answer.getByText("Here is the flow:").waitFor({ timeout: 90000 });
    await turnEnded(page);

    // The diagram draws (an image with the library's drawing, no error left).
    const diagram = answer.locator(".md-mermaid");
    await diagram.locator("svg").waitFor({ timeout: 30000 });
    assert.equal(await diagram.getAttribute("data-error"), null);
    assert.equal(await diagram.getAttribute("role"), "img");
    // The links keep their addresses; the math in the second is drawn.
    const priceLink = answer.getByRole("link", { name: "the price page" });
    assert.equal(await priceLink.getAttribute("href"), "https://example.com/q?cost=$5$");
    const formulaLink = answer.getByRole("link", { name: /the formula/ });
    assert.equal(await formulaLink.getAttribute("href"), "https://example.com/e");
    await formulaLink.locator(".katex").waitFor({ timeout: 30000 });
    // The override shows as a mark and reorders nothing.
    await answer.getByText("<U+202E>").waitFor();
    assert.equal(await log.getByText("reportexe.md").count(), 0);
    await bench.screenshot("answer");
    await bench.accessible("conversation with an answer");

    // The anchors lead to the user's message.
    const anchors = page.getByRole("navigation", { name: "Your messages" });
    await anchors.getByRole("button", { name: /Go to your message 1/ }).click();

    // Interrupt: a turn the model holds open ends with the shortcut.
    await send(page, "hold");
    await bench.model.waitForHeld();
    await page.getByRole("log", { name: "Conversation" }).click();
    await page.keyboard.press("Control+c");
    await turnEnded(page);
    // The agent hung up on the model: the turn was stopped, not finished.
    await bench.model.waitForNoneHeld();
    await bench.screenshot("interrupted");

    // Archive: the thread leaves the workspace's sessions and its tab closes.
    const tabs = page.getByRole("tablist", { name: "proj" });
    const conversationTabs = () => tabs.getByRole("tab").count();
    const withOne = await conversationTabs();
    await page.getByRole("log", { name: "Conversation" }).focus();
    await page.keyboard.press("Control+Alt+a");
    await page.waitForFunction((n) => document.querySelectorAll('[role="tablist"] [role="tab"]').length < n, withOne);
    await bench.screenshot("archived");

    // Close: a new conversation's tab closes with its shortcut.
    await newConversation(page, "Claude");
    const withNew = await conversationTabs();
    await page.getByRole("textbox", { name: "Message" }).focus();
    await page.keyboard.press("Control+w");
    await page.waitForFunction((n) => document.querySelectorAll('[role="tablist"] [role="tab"]').length < n, withNew);
    assert.deepEqual(bench.errors, []);
  });
});
