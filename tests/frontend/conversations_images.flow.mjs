// A Claude session whose transcript holds a large pasted image, opened again
// in the browser: the loader holds the image back and the page fetches it
// once it comes into view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { randomBytes, randomUUID } from "node:crypto";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// A PNG of noise (which does not compress): big enough to be held back.
function noisePng(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = randomBytes((width * 3 + 1) * height);
  // Each row starts with its filter byte: none.
  for (let i = 0; i < rows.length; i += width * 3 + 1) rows[i] = 0;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

function transcripts(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) transcripts(path, out);
    else if (name.endsWith(".jsonl")) out.push(path);
  }
  return out;
}

test("a large image of a Claude transcript is fetched when it is shown", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("conversations-images"), async (bench) => {
    const { page } = bench;
    const log = await newConversation(page, "Claude");
    await send(page, "say Here is the picture.");
    await log.getByText("Here is the picture.", { exact: true }).waitFor({ timeout: 90000 });
    await turnEnded(page);

    // The person's pasted screenshot, as Claude keeps it in the transcript.
    const files = transcripts(join(bench.home, ".claude/projects"));
    assert.ok(files.length > 0, "Claude wrote its transcript");
    // Every transcript of the session (a warmed process resumes it under a
    // new id) ends with the screenshot.
    const held = files.filter((f) => readFileSync(f, "utf8").includes("Here is the picture."));
    assert.ok(held.length > 0, "the transcript of the turn");
    const png = noisePng(320, 320);
    assert.ok((png.length * 4) / 3 > 262144, "the image is past the inline limit");
    for (const file of held) {
      const sessionId = file.split("/").pop().replace(/\.jsonl$/, "");
      appendFileSync(
        file,
        JSON.stringify({
          type: "user",
          uuid: randomUUID(),
          sessionId,
          timestamp: new Date().toISOString(),
          message: { role: "user", content: [{ type: "text", text: "and this screenshot" }, { type: "image", source: { type: "base64", media_type: "image/png", data: png.toString("base64") } }] },
        }) + "\n",
      );
    }

    // The open tab is closed first: the list would bring it back as it was.
    const tab = page.getByRole("tab", { name: /^say Here is the picture/ });
    await tab.focus();
    await tab.press("Delete");
    await tab.waitFor({ state: "detached" });
    // The process warmed for the next turn goes with the tab, and Claude may
    // drop the transcript it had begun: the session read is one that stays.
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    let loaded = null;
    for (const file of held) {
      const sessionId = file.split("/").pop().replace(/\.jsonl$/, "");
      loaded = await bench.rpc.call("load_claude_session", { workspacePath: ws.path, sessionId }).catch(() => null);
      if (loaded) break;
    }
    assert.ok(loaded, "a transcript of the turn stays once the tab is closed");
    assert.ok(loaded.messages.some((m) => (m.deferredImages ?? []).length === 1), "the loader held the image back");
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    await sessions.getByRole("button", { name: /^say Here is the picture/ }).first().click({ timeout: 60000 });
    const opened = page.getByRole("log", { name: "Conversation" });
    await opened.getByText("and this screenshot").waitFor({ timeout: 60000 });
    const image = opened.getByRole("img", { name: "Image from the transcript" });
    await image.waitFor({ timeout: 60000 });
    assert.match(await image.getAttribute("src"), /^data:image\/png;base64,/);
    assert.ok(await image.evaluate((img) => img.complete && img.naturalWidth === 320), "the fetched image is drawn");
    await bench.screenshot("image-shown");
    assert.deepEqual(bench.errors, []);
  });
});
