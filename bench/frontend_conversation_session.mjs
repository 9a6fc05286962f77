// A stored Claude session of N items (half questions, half markdown answers)
// opened from the session list: the time from the click to the first paint
// of its conversation beside the native load alone (load_claude_session over
// the daemon's JSON lines), ROUNDS rounds alternated (native, page, native,
// page ...), each round a session of its own so the page loads it afresh,
// after a round 0 left out of the figures (the page's first opening of a
// session, whose code is not warm yet);
// and the part of it from the answer's arrival to that paint (the view's own
// work); then a scroll from the last one's start to its end, frame by frame. Goals:
// first paint <= 300 ms and <= 1.5x the native load; no frame over 50 ms
// while scrolling. PROFILE=1 prints the page's CPU profile of the last
// opening (PROFILE_OUT=FILE also keeps it whole, for DevTools), TRACE=1 its
// main thread's work by event and then task by task from the click, with the
// page's requests sent and answered; DETAIL=1 its requests and frames.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=... \
//     node bench/frontend_conversation_session.mjs 5000 [ROUNDS]
import { rmSync } from "node:fs";
import { startProfile } from "./page_profile.mjs";
import { newConversation, send, startConversationBench, turnEnded, writeLongSession } from "../tests/frontend/conversations_helpers.mjs";

// The renderer's main-thread work over a stretch (TRACE=1): the trace's
// top-level events by name, their summed time.
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
  return {
    async stop(title, top = 14) {
      const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await done;
      const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
      const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur);
      const byName = new Map();
      for (const e of mine) byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur / 1000);
      console.log(`${title}: the renderer's main thread, summed time by event (nested events count in each):`);
      for (const [name, ms] of [...byName.entries()].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${ms.toFixed(1).padStart(7)} ms  ${name}`);
      // The main thread's tasks from the click on, in order: when each
      // started, how long it took and what took most of it.
      const click = events.find((e) => e.name === "EventDispatch" && e.args?.data?.type === "click" && main && e.pid === main.pid);
      if (!click) return;
      const tasks = mine.filter((e) => e.name === "RunTask" && e.ts + e.dur >= click.ts && e.dur >= 2000).sort((a, b) => a.ts - b.ts);
      console.log(`${title}: the main thread's tasks of 2 ms or more from the click (start +ms, length ms, its longest parts):`);
      for (const task of tasks) {
        const inner = mine
          .filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e.name !== "RunTask")
          .sort((a, b) => b.dur - a.dur)
          .slice(0, 5)
          .map((e) => `${e.name}${e.args?.data?.functionName ? `(${e.args.data.functionName} ${String(e.args.data.url ?? "").split("/").pop()}:${e.args.data.lineNumber ?? ""})` : e.args?.data?.type ? `(${e.args.data.type})` : ""} ${(e.dur / 1000).toFixed(1)}`);
        console.log(`  +${((task.ts - click.ts) / 1000).toFixed(0).padStart(4)} ${(task.dur / 1000).toFixed(1).padStart(6)}  ${inner.join(", ")}`);
      }
      // The requests as the renderer sent them and got their answers.
      const received = events.filter((e) => (e.name === "ResourceSendRequest" || e.name === "ResourceReceiveResponse" || e.name === "ResourceFinish") && e.ts >= click.ts);
      for (const e of received) console.log(`  +${((e.ts - click.ts) / 1000).toFixed(0).padStart(4)} ${e.name} ${e.args?.data?.encodedDataLength ?? e.args?.data?.url ?? ""}`);
    },
  };
}

const count = Number(process.argv[2] ?? 5000);
const rounds = Math.max(1, Number(process.argv[3] ?? 5));
const bench = await startConversationBench("bench-session");
const { page, rpc, home, repo } = bench;
const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const range = (xs) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)}`;
try {
  // A real turn first, so the stored files are in the form claude writes.
  await newConversation(page, "Claude");
  await send(page, "say The seed answers.");
  await turnEnded(page);
  // One stored session per round and one for round 0, its first question
  // naming the round.
  const started = Date.now();
  const writeSession = (round) => writeLongSession(home, count, `Long stored session ${round}`, started + round * 1e7);
  const sessions = Array.from({ length: rounds + 1 }, (_, round) => writeSession(round));

  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("button", { name: "All sessions" }).click();
  const list = page.getByRole("region", { name: "Sessions" });
  await list.getByRole("button", { name: /^Long stored session 0\b/ }).first().waitFor({ timeout: 60000 });

  const natives = [];
  const bridges = [];
  const opens = [];
  // From the answer's text in the page to the frame that shows it: the
  // view's own part of an opening.
  const tails = [];
  let loaded = 0;
  for (let round = 0; round <= rounds; round++) {
    const sessionId = sessions[round];
    // The native load alone, the best of three.
    let native = Infinity;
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

    // Back to the list, then the click's time and the first frame that shows
    // the session's rows.
    const tabs = page.getByRole("tablist", { name: "proj" });
    await tabs.getByRole("tab", { name: /^All sessions/ }).click();
    const row = list.getByRole("button", { name: new RegExp(`^Long stored session ${round}\\b`) }).first();
    await row.waitFor({ timeout: 60000 });
    // The frame counts once the session's last answer is on screen: rows
    // in the page but scrolled out of sight are not what a person sees.
    await page.evaluate((lastText) => {
      const w = window;
      w.__open = { clicked: 0, sent: 0, answered: 0, painted: 0 };
      // When the page asks for the session and when the answer's text is in.
      const fetch = w.__plainFetch ?? w.fetch;
      w.__plainFetch = fetch;
      w.fetch = (url, init) => {
        const answer = fetch.call(w, url, init);
        if (w.__open.clicked && typeof init?.body === "string") {
          const asked = performance.now() - w.__open.clicked;
          const method = /"method":"([^"]+)"/.exec(init.body)?.[1];
          void answer.then(() => (w.__calls ??= []).push(`${method} ${asked.toFixed(0)}-${(performance.now() - w.__open.clicked).toFixed(0)}`));
        }
        if (typeof init?.body !== "string" || !init.body.includes('"load_claude_session"')) return answer;
        w.__open.sent ||= performance.now();
        return answer.then((response) => {
          const text = response.text.bind(response);
          response.text = () => text().then((value) => ((w.__open.answered ||= performance.now()), value));
          return response;
        });
      };
      document.addEventListener("click", () => (w.__open.clicked ||= performance.now()), { capture: true, once: true });
      const watch = () => {
        const log = document.querySelector('[role="log"][aria-label="Conversation"]');
        const box = log?.getBoundingClientRect();
        const shown =
          w.__open.clicked &&
          box &&
          box.height > 0 &&
          [...log.querySelectorAll(".message-row")].some((row) => {
            const r = row.getBoundingClientRect();
            return r.bottom > box.top && r.top < box.bottom && (row.textContent ?? "").includes(lastText);
          });
        if (w.__open.clicked && log) {
          const rows = [...log.querySelectorAll(".message-row")];
          const lastRow = rows.find((row) => (row.textContent ?? "").includes(lastText));
          (w.__frames ??= []).push(`${(performance.now() - w.__open.clicked).toFixed(0)}:${rows[0]?.dataset.index}-${rows.at(-1)?.dataset.index} top=${log.scrollTop.toFixed(0)}/${log.scrollHeight} last=${lastRow ? (lastRow.getBoundingClientRect().top - box.top).toFixed(0) : "-"}`);
        }
        if (shown) {
          // This frame paints it: the task after it is after the paint.
          setTimeout(() => (w.__open.painted = performance.now()));
          return;
        }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    }, `That is all for part ${count / 2 - 1}.`);
    const profiler = process.env.PROFILE && round === rounds ? await startProfile(page) : null;
    const tracer = process.env.TRACE && round === rounds ? await startTrace(page) : null;
    await row.click();
    await page.waitForFunction(() => window.__open.painted > 0, null, { timeout: 60000 });
    const times = await page.evaluate(() => window.__open);
    // DETAIL=1: the page's requests during the opening and what each frame showed.
    if (process.env.DETAIL)
      console.log(
        await page.evaluate((clicked) => {
          const marks = performance.getEntriesByType("mark").filter((m) => m.startTime >= clicked);
          performance.clearMarks();
          marks.push(...(window.__calls ?? []).map((c) => ({ name: c, startTime: clicked })));
          marks.push(...(window.__frames ?? []).map((c) => ({ name: "\n  frame " + c, startTime: clicked })));
          window.__calls = [];
          window.__frames = [];
          return marks.map((m) => `${m.name}@${(m.startTime - clicked).toFixed(0)}`).join(" ");
        }, times.clicked),
      );
    const open = times.painted - times.clicked;
    await profiler?.stop("opening");
    await tracer?.stop("opening");
    if (round === 0) {
      console.log(`round 0 (a warm-up, not counted): opened in ${open.toFixed(0)} ms, native load alone ${native.toFixed(0)} ms`);
      continue;
    }
    natives.push(native);
    bridges.push(bridged);
    opens.push(open);
    tails.push(times.painted - times.answered);
    console.log(`round ${round}: ${loaded} stored messages: native load alone ${native.toFixed(0)} ms, through the page's bridge ${bridged.toFixed(0)} ms; opened to its first paint in ${open.toFixed(0)} ms (${(open / native).toFixed(2)}x the native load; asked at +${(times.sent - times.clicked).toFixed(0)}, answered at +${(times.answered - times.clicked).toFixed(0)})`);
  }
  const ratios = opens.map((open, k) => open / natives[k]);
  console.log(
    `${rounds} rounds: first paint ${range(opens)} ms, median ${median(opens).toFixed(0)} (goal 300); ${ratios.map((r) => r.toFixed(2)).join(", ")}x the native load, median ${median(ratios).toFixed(2)} (goal 1.5); native ${range(natives)} ms, bridge ${range(bridges)} ms; answer to paint ${range(tails)} ms, median ${median(tails).toFixed(0)}`,
  );
  await bench.screenshot("opened");

  // Scroll the last one from its start to its end a screen per frame; the longest frame.
  const scroll = await page.evaluate(async () => {
    const log = document.querySelector('[role="log"][aria-label="Conversation"]');
    const frame = () => new Promise(requestAnimationFrame);
    let long = 0;
    const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (long = Math.max(long, e.duration))));
    observer.observe({ type: "longtask" });
    if (!log || log.clientHeight === 0) throw new Error("the conversation's list has no height on screen");
    // As a person's wheel would: the list leaves its end only for one.
    log.dispatchEvent(new WheelEvent("wheel", { deltaY: -1 }));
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
  // Its sessions (about 25 MB a round), home, data and browser profile (and
  // the screenshots, unless TOLVEX_TEST_OUTPUT names another folder) go with
  // it, unless kept.
  if (!process.env.TOLVEX_BENCH_KEEP) rmSync(bench.root, { recursive: true, force: true });
}
