// A long Claude turn streamed into the page: the real claude program reads N
// deltas from the loopback model service, the daemon forwards them, the web
// bridge carries them and the conversation view renders them. Each round is a
// new conversation; per round it reports the deltas that reached the page and
// those the daemon skipped for the page when it fell behind (its "fell
// behind: N notification(s) skipped" lines for the web service's links; the
// plain JSON-lines client's own are counted apart), the page's and
// the plain client's rates, the rate of the text shown, the longest
// main-thread task and the web process's memory. Goals: nothing skipped, the
// page >= 0.9 times the plain client, no task over 50 ms, memory growing no
// more than twice the text's size from 10^5 to 10^6 deltas.
//
// TOLVEX_STREAM_REPLAY=1 puts bench/claude_replay.mjs in claude's place: the
// same turn written as fast as a program can, so the page's own ceiling shows
// (goal: >= 50,000 deltas/s rendered, counted only over rounds in which the
// page got every delta); TOLVEX_STREAM_RATE=R paces it to R deltas a second. TOLVEX_STREAM_PROFILE=1 adds a CPU
// profile of the page over the first round; TOLVEX_STREAM_TRACE=1 a trace of
// it, with each task over 50 ms and what it spent on; TOLVEX_STREAM_SNAPSHOT=
// FILE writes a heap snapshot of the page once the first round's message is
// rendered (what holds the memory after a turn). bench/conversation_stages.mjs
// measures the stages before the daemon.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=... \
//     node bench/frontend_conversation_stream.mjs [deltas=100000] [rounds=5]
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { rmSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { Worker } from "node:worker_threads";
import { startProfile } from "./page_profile.mjs";
import { newConversation, send, startConversationBench, turnEnded } from "../tests/frontend/conversations_helpers.mjs";

const count = Number(process.argv[2] ?? 100000);
const rounds = Number(process.argv[3] ?? 5);
const replay = process.env.TOLVEX_STREAM_REPLAY === "1";
const paced = replay && process.env.TOLVEX_STREAM_RATE ? ` at ${Number(process.env.TOLVEX_STREAM_RATE)}` : "";

// The daemon's log reaches this process's standard error line by line: its
// skips are counted from there, and the lines still go through. Each line
// names the connection's peer: the page's reach the daemon through the web
// service's in-process links, the plain client over TCP, so the page's skips
// are counted apart from the plain client's own.
const skips = { lines: 0, notifications: 0, otherLines: 0, other: 0 };
const write = process.stderr.write.bind(process.stderr);
process.stderr.write = (chunk, ...rest) => {
  for (const m of String(chunk).matchAll(/connection \S+ \(([^)]*)\) fell behind: (\d+) notification\(s\) skipped/g)) {
    if (m[1] === "in-process") {
      skips.lines += 1;
      skips.notifications += Number(m[2]);
    } else {
      skips.otherLines += 1;
      skips.other += Number(m[2]);
    }
  }
  return write(chunk, ...rest);
};

let plainClient = null;
// Warnings only: a debug log of every notification would slow the daemon.
process.env.TOLVEX_LOG ??= "warn";
const settings = replay ? { claudeBin: join(import.meta.dirname, "claude_replay.mjs") } : {};
const bench = await startConversationBench(replay ? "bench-stream-replay" : "bench-stream", { settings });
const { page } = bench;
// The driver's own session reports every WebSocket frame, payload and all,
// to the driver: at 50 MB/s of notifications that copy is most of the
// renderer's work in delivering them, which no user's browser does. Its
// network reports are switched off unless TOLVEX_STREAM_DEVTOOLS_NETWORK=1
// asks to measure with them (the figures before this switch).
const devtoolsNetwork = process.env.TOLVEX_STREAM_DEVTOOLS_NETWORK === "1";
if (!devtoolsNetwork) await page._connection.toImpl(page).delegate._mainFrameSession._client.send("Network.disable");
// The renderer's main-thread work over the round by kind (style, layout,
// paint, script), from a trace of the page.
function summariseTrace(trace) {
  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const byName = new Map();
  for (const e of events) {
    if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== "X" || !e.dur) continue;
    byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur / 1000);
  }
  // Each task over 50 ms, with the events it spent the most on.
  const mainEvents = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur);
  const outer = [];
  for (const e of [...mainEvents].sort((a, b) => a.ts - b.ts || b.dur - a.dur)) {
    const last = outer.at(-1);
    if (!last || e.ts >= last.ts + last.dur) outer.push(e);
  }
  const tasks = outer.filter((e) => e.dur > 50000);
  for (const task of tasks) {
    const inner = new Map();
    for (const e of mainEvents) if (e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur) inner.set(e.name, (inner.get(e.name) ?? 0) + e.dur / 1000);
    const top = [...inner.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([name, ms]) => `${name} ${ms.toFixed(0)}`);
    console.log(`  task of ${(task.dur / 1000).toFixed(0)} ms at +${((task.ts - tasks[0].ts) / 1e6).toFixed(1)} s: ${top.join(", ")}`);
  }
  console.log("  main thread by trace event (inclusive ms):");
  for (const [name, ms] of [...byName.entries()].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.TOLVEX_STREAM_TRACE) > 1 ? Number(process.env.TOLVEX_STREAM_TRACE) : 18)) console.log(`  ${ms.toFixed(0).padStart(7)} ms  ${name}`);
}
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const span = (xs, digits = 0) => `${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)} (median ${median(xs).toFixed(digits)})`;
try {
  // Arrival: the same bridge events the page's store gets, counted only.
  await page.evaluate(() => {
    const w = window;
    w.__bench = { longest: 0, long: 0, first: 0, done: 0, arrived: 0, arrivedFirst: 0, arrivedLast: 0 };
    const count = (message) => {
      if (message?.message?.method !== "item/agentMessage/delta") return;
      const now = performance.now();
      if (!w.__bench.arrivedFirst) w.__bench.arrivedFirst = now;
      w.__bench.arrivedLast = now;
      w.__bench.arrived++;
    };
    w.__TOLVEX_IPC__.listen("app-server-event", count);
    w.__TOLVEX_IPC__.listen("app-server-event-batch", (batch) => Array.isArray(batch) && batch.forEach(count));
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!w.__bench.arrivedFirst) continue;
        w.__bench.longest = Math.max(w.__bench.longest, entry.duration);
        w.__bench.long++;
      }
    }).observe({ type: "longtask", buffered: false });
  });
  // The daemon's rate to a plain JSON-lines client (no page): the same
  // events on a connection of its own, read in a thread of its own.
  plainClient = new Worker(new URL("./plain_stream_client.mjs", import.meta.url), { workerData: { port: bench.rpcPort, token: bench.token } });
  const fromPlain = () => new Promise((resolve) => plainClient.once("message", resolve));
  const signedIn = await fromPlain();
  if (signedIn.error) throw new Error(`the plain client was refused: ${JSON.stringify(signedIn.error)}`);
  const plainCounts = async () => {
    const answer = fromPlain();
    plainClient.postMessage("read");
    return (await answer).counts;
  };
  // The web process's memory: the JS heap after a collection, and the
  // renderer's resident size.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  const browserCdp = await page.context().browser().newBrowserCDPSession();
  const memory = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const { processInfo } = await browserCdp.send("SystemInfo.getProcessInfo");
    let rss = 0;
    for (const p of processInfo.filter((p) => p.type === "renderer")) {
      const status = await readFile(`/proc/${p.id}/status`, "utf8").catch(() => "");
      rss = Math.max(rss, Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024);
    }
    return { heap: usedSize, rss };
  };
  const mb = (n) => (n / 1e6).toFixed(1);
  const results = [];
  for (let round = 1; round <= rounds; round++) {
    await newConversation(page, "Claude");
    // Shown: the added or changed nodes only (reading the whole log's text on
    // every change would cost the page more than its own rendering).
    await page.evaluate(() => {
      const w = window;
      Object.assign(w.__bench, { longest: 0, long: 0, first: 0, done: 0, arrived: 0, arrivedFirst: 0, arrivedLast: 0 });
      w.__benchShown?.disconnect();
      // The whole page is watched, the conversation's log only counted: the
      // log of an empty conversation is replaced by a new one once it has
      // items.
      const inLog = (node) => (node.nodeType === 1 ? node : node.parentElement)?.closest?.('[role="log"][aria-label="Conversation"]');
      // The first word shown, not w0: a daemon behind an unpaced replay may
      // skip the first deltas themselves.
      const seen = (text) => {
        if (!w.__bench.first && /\bw\d+ /.test(text)) w.__bench.first = performance.now();
        if (!w.__bench.done && text.includes("END.")) w.__bench.done = performance.now();
      };
      w.__benchShown = new MutationObserver((records) => {
        for (const r of records) {
          if (r.type === "characterData") {
            if (inLog(r.target)) seen(r.target.data);
          } else if (inLog(r.target)) for (const node of r.addedNodes) seen(node.textContent ?? "");
        }
      });
      w.__benchShown.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    plainClient.postMessage("reset");
    const skipsBefore = { ...skips };
    const profiler = process.env.TOLVEX_STREAM_PROFILE === "1" && round === 1 ? await startProfile(page) : null;
    const tracing = process.env.TOLVEX_STREAM_TRACE && round === 1;
    if (tracing) await page.context().browser().startTracing(page, { categories: (process.env.TOLVEX_STREAM_TRACE_CATEGORIES ?? "devtools.timeline,blink").split(",") });
    const before = await memory();
    const load = loadavg()[0];
    await send(page, `stream ${count}${paced}`);
    await page.waitForFunction(() => window.__bench.first > 0, null, { timeout: 120000, polling: 100 }).catch(async (error) => {
      const shown = await page.evaluate(() => document.querySelector('[role="log"]')?.textContent ?? "(no conversation log)");
      throw new Error(`no streamed word shown; the conversation reads: ${shown.slice(0, 400)}`, { cause: error });
    });
    if (round === 1) await bench.screenshot("streaming");
    await page.waitForFunction(() => window.__bench.done > 0, null, { timeout: 600000, polling: 200 });
    await turnEnded(page, 600000);
    const r = await page.evaluate(() => window.__bench);
    // Memory once the message's last pieces are rendered.
    await page.waitForFunction(() => !document.querySelector('[role="log"] .md-piece'), null, { timeout: 120000, polling: 100 });
    const after = await memory();
    if (process.env.TOLVEX_STREAM_SNAPSHOT && round === 1) {
      const chunks = [];
      const take = (e) => chunks.push(e.chunk);
      cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
      await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
      cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
      (await import("node:fs")).writeFileSync(process.env.TOLVEX_STREAM_SNAPSHOT, chunks.join(""));
    }
    const plain = await plainCounts();
    const arrival = (r.arrivedLast - r.arrivedFirst) / 1000;
    const shown = (r.done - r.first) / 1000;
    const plainS = (plain.last - plain.first) / 1000;
    const row = {
      round,
      load,
      sent: count + 1,
      plain: plain.n,
      plainRate: plain.n / plainS,
      arrived: r.arrived,
      pageRate: r.arrived / arrival,
      shownRate: r.arrived / shown,
      tail: (r.done - r.arrivedLast) / 1000,
      skippedLines: skips.lines - skipsBefore.lines,
      skipped: skips.notifications - skipsBefore.notifications,
      plainSkipped: skips.other - skipsBefore.other,
      longest: r.longest,
      long: r.long,
      before,
      after,
    };
    results.push(row);
    console.log(
      `round ${round} (load ${load.toFixed(1)}): ${row.arrived} of ${row.sent} deltas reached the page, ${row.plain} the plain client; ` +
        `the daemon skipped ${row.skipped} notification(s) for the page in ${row.skippedLines} fall(s) behind` +
        (row.plainSkipped ? ` (and ${row.plainSkipped} for the plain client)` : ""),
    );
    console.log(
      `  page ${Math.round(row.pageRate)} deltas/s received, ${Math.round(row.shownRate)} shown (first shown to whole text); ` +
        `plain client ${Math.round(row.plainRate)}/s: ${(row.pageRate / row.plainRate).toFixed(2)}x; whole text ${row.tail.toFixed(3)} s after the last delta`,
    );
    console.log(`  longest main-thread task ${row.longest.toFixed(0)} ms, ${row.long} over 50 ms; JS heap ${mb(before.heap)} -> ${mb(after.heap)} MB, renderer resident ${mb(before.rss)} -> ${mb(after.rss)} MB`);
    if (profiler) await profiler.stop("round 1");
    if (tracing) {
      const trace = await page.context().browser().stopTracing();
      if (process.env.TOLVEX_STREAM_TRACE_FILE) (await import("node:fs")).writeFileSync(process.env.TOLVEX_STREAM_TRACE_FILE, trace);
      summariseTrace(JSON.parse(trace.toString()));
    }
    if (round === 1) await bench.screenshot("streamed");
  }
  const ratio = results.map((r) => r.pageRate / r.plainRate);
  console.log(`\n${rounds} rounds of ${count} deltas${replay ? ` (replayed${paced ? `${paced}/s` : ""})` : ""}${devtoolsNetwork ? ", frames reported to the driver" : ""}, load ${span(results.map((r) => r.load), 1)}; ${execFileSync("uptime").toString().trim()}`);
  console.log(`  received by the page: ${span(results.map((r) => r.arrived))} of ${count + 1}; skipped by the daemon for the page: ${span(results.map((r) => r.skipped))}`);
  console.log(`  page ${span(results.map((r) => r.pageRate))} deltas/s, plain client ${span(results.map((r) => r.plainRate))}; ratio ${span(ratio, 2)}`);
  // A rate is the page's only where it got every delta: a round in which the
  // daemon dropped some for it measured a lighter stream.
  const whole = results.filter((r) => r.arrived === r.sent && r.skipped === 0);
  console.log(
    whole.length
      ? `  page ceiling over the ${whole.length} of ${rounds} rounds where nothing was dropped: ${span(whole.map((r) => r.pageRate))} deltas/s received, ${span(whole.map((r) => r.shownRate))} shown`
      : `  no round got every delta: no ceiling (feed it slower, TOLVEX_STREAM_RATE)`,
  );
  console.log(`  shown ${span(results.map((r) => r.shownRate))} deltas/s; longest task ${span(results.map((r) => r.longest))} ms`);
  console.log(`  JS heap growth per turn ${span(results.map((r) => (r.after.heap - r.before.heap) / 1e6), 1)} MB`);
} finally {
  await plainClient?.terminate();
  await bench.close();
  // Its home, data and browser profile (and the screenshot, unless
  // TOLVEX_TEST_OUTPUT names another folder) go with it, unless kept.
  if (!process.env.TOLVEX_BENCH_KEEP) rmSync(bench.root, { recursive: true, force: true });
}
