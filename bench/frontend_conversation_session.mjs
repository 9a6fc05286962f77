// A stored Claude session of N items (half questions, half markdown answers)
// opened from the session list: the time from the click to the first paint
// of its conversation beside the native load alone (load_claude_session over
// the daemon's JSON lines), then a scroll from its start to its end, frame by
// frame. Goals: first paint <= 300 ms and <= 1.5x the native load; no frame
// over 50 ms while scrolling.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=... \
//     node bench/frontend_conversation_session.mjs 5000
import { randomUUID } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProfile } from "./page_profile.mjs";
import { newConversation, send, startConversationBench, turnEnded } from "../tests/frontend/conversations_helpers.mjs";

const count = Number(process.argv[2] ?? 5000);
const bench = await startConversationBench("bench-session");
const { page, rpc, home, repo } = bench;
try {
  // A real turn first, so the stored file is in the form claude writes.
  await newConversation(page, "Claude");
  await send(page, "say The seed answers.");
  await turnEnded(page);
  const projects = join(home, ".claude/projects");
  const folder = join(projects, readdirSync(projects)[0]);
  const seed = readFileSync(join(folder, readdirSync(folder).find((f) => f.endsWith(".jsonl"))), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  const userSeed = seed.find((r) => r.type === "user" && r.message?.role === "user");
  const agentSeed = seed.find((r) => r.type === "assistant" && Array.isArray(r.message?.content) && r.message.content.some((c) => c.type === "text"));
  if (!userSeed || !agentSeed) throw new Error("the seed session has no user or assistant record");
  const sessionId = randomUUID();
  const lines = [];
  let parent = null;
  const start = Date.parse(userSeed.timestamp ?? new Date().toISOString());
  for (let n = 0; n < count / 2; n++) {
    const question = n === 0 ? "Long stored session" : `Question ${n}: how does part ${n} work?`;
    const answer =
      `Part **${n}** works in three steps:\n\n1. It reads the \`input\`.\n2. It checks it.\n3. It writes the result.\n\n` +
      (n % 10 === 0 ? "```js\nfunction part" + n + "(input) {\n  return check(input) && write(input);\n}\n```\n\n" : "") +
      `That is all for part ${n}.`;
    const at = (k) => new Date(start + (2 * n + k) * 1000).toISOString();
    const u = { ...userSeed, sessionId, uuid: randomUUID(), parentUuid: parent, timestamp: at(0), message: { ...userSeed.message, content: question } };
    delete u.promptId;
    const a = {
      ...agentSeed,
      sessionId,
      uuid: randomUUID(),
      parentUuid: u.uuid,
      timestamp: at(1),
      message: { ...agentSeed.message, id: `msg_${n}`, content: [{ type: "text", text: answer }] },
    };
    parent = a.uuid;
    lines.push(JSON.stringify(u), JSON.stringify(a));
  }
  writeFileSync(join(folder, `${sessionId}.jsonl`), lines.join("\n") + "\n");

  // The native load alone, the best of three.
  let native = Infinity;
  let loaded = 0;
  for (let k = 0; k < 3; k++) {
    const t = performance.now();
    const answer = await rpc.call("load_claude_session", { workspacePath: repo, sessionId });
    native = Math.min(native, performance.now() - t);
    loaded = (answer?.messages ?? answer ?? []).length;
  }

  // The same load through the page's bridge, without the view.
  const bridged = await page.evaluate(
    async ({ workspacePath, sessionId }) => {
      let best = Infinity;
      for (let k = 0; k < 3; k++) {
        const t = performance.now();
        await window.__TOLVEX_IPC__.invoke("load_claude_session", { workspacePath, sessionId });
        best = Math.min(best, performance.now() - t);
      }
      return best;
    },
    { workspacePath: repo, sessionId },
  );

  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("button", { name: "All sessions" }).click();
  const sessions = page.getByRole("region", { name: "Sessions" });
  const row = sessions.getByRole("button", { name: /^Long stored session/ }).first();
  await row.waitFor({ timeout: 60000 });
  // The click's time and the first frame that shows the session's rows.
  await page.evaluate(() => {
    const w = window;
    w.__open = { clicked: 0, painted: 0 };
    document.addEventListener("click", () => (w.__open.clicked ||= performance.now()), { capture: true, once: true });
    const watch = () => {
      const log = document.querySelector('[role="log"][aria-label="Conversation"]');
      if (w.__open.clicked && log && /That is all for part|Long stored session|Question \d+/.test(log.textContent ?? "")) {
        requestAnimationFrame(() => setTimeout(() => (w.__open.painted = performance.now())));
        return;
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
  const profiler = await startProfile(page);
  await row.click();
  await page.waitForFunction(() => window.__open.painted > 0, null, { timeout: 60000 });
  const open = await page.evaluate(() => window.__open.painted - window.__open.clicked);
  console.log(`${loaded} stored messages: native load alone ${native.toFixed(0)} ms, through the page's bridge ${bridged.toFixed(0)} ms; opened to its first paint in ${open.toFixed(0)} ms (goal 300 ms, ${(open / native).toFixed(2)}x the native load, goal 1.5x)`);
  await profiler.stop("opening");
  await bench.screenshot("opened");

  // Scroll from the start to the end a screen per frame; the longest frame.
  const scroll = await page.evaluate(async () => {
    const log = document.querySelector('[role="log"][aria-label="Conversation"]');
    const frame = () => new Promise(requestAnimationFrame);
    let long = 0;
    const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (long = Math.max(long, e.duration))));
    observer.observe({ type: "longtask" });
    log.scrollTop = 0;
    for (let k = 0; k < 10; k++) await frame();
    let last = await frame();
    let worst = 0;
    let frames = 0;
    const t0 = last;
    while (log.scrollTop + log.clientHeight < log.scrollHeight - 2) {
      log.scrollTop += log.clientHeight;
      const now = await frame();
      worst = Math.max(worst, now - last);
      last = now;
      frames++;
      if (frames > 100000) break;
    }
    observer.disconnect();
    return { worst, frames, seconds: (last - t0) / 1000, long, height: log.scrollHeight };
  });
  console.log(`scrolled ${scroll.height} px end to end in ${scroll.frames} frames (${scroll.seconds.toFixed(1)} s): longest frame ${scroll.worst.toFixed(0)} ms, longest task ${scroll.long.toFixed(0)} ms (goal 50 ms)`);
  await bench.screenshot("scrolled");
} finally {
  await bench.close();
}
