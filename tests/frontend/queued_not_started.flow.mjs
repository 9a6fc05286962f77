// Messages queued behind a Codex turn are not lost, in a browser against the
// real daemon, the real codex app-server and the loopback model. One waiting
// over a reload is back in the message box after it. Then two wait behind
// the running turn (the second with an image); the thread is archived in
// Codex behind the page's back, the running turn is stopped, the first
// waiting message goes out and Codex refuses it. The other is not sent
// blindly: both come back to the message box, with the image, the page says
// so beside the refusal, and the text is still in the box after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { becomes, checkAccessibility, keptBecomes, valueBecomes, withBench } from "./support.mjs";

// A 1×1 PNG.
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

function rollouts(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true }).filter((name) => String(name).endsWith(".jsonl")).map(String);
}

test("messages queued behind a Codex turn that cannot start go back to the message box", { timeout: 600000 }, async () => {
  await withBench(await startConversationBench("queued-not-started"), async (bench) => {
    const { page } = bench;
    const ws = (await bench.rpc.call("list_workspaces"))[0].id;
    const box = page.getByRole("textbox", { name: "Message" });
    const log = await newConversation(page, "Codex");
    await send(page, "say The thread is there.");
    await log.getByText("The thread is there.", { exact: true }).waitFor({ timeout: 120000 });
    await turnEnded(page, 120000);
    await page.waitForURL((url) => /\/s\/codex\/[^/]+$/.test(url.pathname), { timeout: 60000 });
    const threadId = decodeURIComponent(new URL(page.url()).pathname.split("/").pop());
    const archived = () => rollouts(join(bench.home, ".codex", "archived_sessions")).some((f) => f.includes(threadId));

    // A turn that runs until it is stopped, and two messages waiting behind
    // it, the second with an image dropped on the box.
    await send(page, "hold");
    await bench.model.waitForHeld();
    const stop = page.getByRole("button", { name: "Stop", exact: true });
    await stop.waitFor();
    const waiting = page.getByRole("list", { name: "Waiting for the turn to end" });
    await send(page, "say Sent and refused.");
    await waiting.getByText("say Sent and refused.").waitFor();
    // A reload while it waits: the turn runs on, and the message is back in
    // the box, from where it is sent again behind that turn.
    await keptBecomes(bench, "queuedMessages", (kept) => JSON.stringify(kept[ws] ?? {}).includes("say Sent and refused."), "the waiting message");
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
    await valueBecomes(box, "say Sent and refused.", "the message that waited over the reload");
    await stop.waitFor({ timeout: 60000 });
    await page.getByRole("button", { name: "Send" }).click();
    await waiting.getByText("say Sent and refused.").waitFor();
    await valueBecomes(box, "", "the box after the message was queued again");
    await box.fill("say Kept for later.");
    const dropped = await page.evaluateHandle((base64) => {
      const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "pixel.png", { type: "image/png" }));
      return data;
    }, PIXEL);
    await box.dispatchEvent("drop", { dataTransfer: dropped });
    const removeImage = page.getByRole("button", { name: "Remove image" });
    await removeImage.waitFor();
    await page.getByRole("button", { name: "Send" }).click();
    await waiting.getByText("say Kept for later.").waitFor();
    assert.equal(await removeImage.count(), 0, "the image stayed in the composer after its message was queued");

    // Archived in Codex behind the page's back; the running turn is stopped,
    // so the first waiting message goes out, and Codex refuses it.
    await bench.rpc.call("archive_thread", { workspaceId: ws, threadId });
    await becomes(archived, true, "the thread archived in Codex");
    await stop.click();
    const refusal = page.getByRole("alert").filter({ hasText: /^Codex did not start the turn: / });
    await refusal.waitFor({ timeout: 120000 });
    await turnEnded(page, 60000);
    await log.getByText("say Sent and refused.", { exact: true }).waitFor();
    // Neither it nor the one behind it was sent: both are back in the box,
    // with the image, and the page says so.
    const both = "say Sent and refused.\n\nsay Kept for later.";
    await page.getByRole("status").filter({ hasText: "The 2 messages were not sent: they are back in the message box." }).waitFor({ timeout: 30000 });
    await valueBecomes(box, both, "the refused and the waiting message back in the box");
    assert.equal(await waiting.count(), 0, "the message still waits for a turn that will not come");
    assert.equal(await removeImage.count(), 1, "the waiting message's image did not come back");
    assert.equal(await log.getByText("say Kept for later.", { exact: true }).count(), 0, "the waiting message was sent blindly");
    await bench.screenshot("queued-back-in-box");
    await checkAccessibility(page, "a message back in the box after a turn that did not start");

    // Over a reload the text is still in the box.
    await keptBecomes(bench, "unsentMessages", (kept) => Object.values(kept[ws] ?? {}).includes(both), "the text back in the box");
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
    await valueBecomes(box, both, "the text back in the box after a reload");
    assert.deepEqual(bench.errors, []);
  });
});
