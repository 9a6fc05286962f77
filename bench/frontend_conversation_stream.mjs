// A long Claude turn streamed into the page: the real claude program reads N
// deltas from the loopback model service, the daemon forwards them, the web
// bridge carries them and the conversation view renders them. Reports, per
// stage, the deltas per second as they reach the page and until the whole
// text shows, the longest main-thread task, where the page's time went (a
// CPU profile, by function) and the page's heap before and after. Goals:
// >= 50,000 deltas/s, no task over 50 ms, heap flat from 10^5 to 10^6 deltas.
// bench/conversation_stages.mjs measures the stages before the daemon.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=... \
//     node bench/frontend_conversation_stream.mjs 100000
import { readFile } from "node:fs/promises";
import { startProfile } from "./page_profile.mjs";
import { newConversation, send, startConversationBench } from "../tests/frontend/conversations_helpers.mjs";

const count = Number(process.argv[2] ?? 100000);
const bench = await startConversationBench("bench-stream");
const { page } = bench;
try {
  await newConversation(page, "Claude");
  await page.evaluate(() => {
    const w = window;
    w.__bench = { longest: 0, long: 0, first: 0, done: 0, arrived: 0, arrivedFirst: 0, arrivedLast: 0 };
    // Arrival: the same bridge events the page's store gets, counted only.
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
        w.__bench.longest = Math.max(w.__bench.longest, entry.duration);
        w.__bench.long++;
      }
    }).observe({ type: "longtask", buffered: false });
    // Shown: the added or changed nodes only (reading the whole log's text on
    // every change would cost the page more than its own rendering).
    const log = document.querySelector('[role="log"][aria-label="Conversation"]');
    const seen = (text) => {
      if (!w.__bench.first && /\bw0\b/.test(text)) w.__bench.first = performance.now();
      if (!w.__bench.done && text.includes("END.")) w.__bench.done = performance.now();
    };
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "characterData") seen(r.target.data);
        else for (const node of r.addedNodes) seen(node.textContent ?? "");
      }
    }).observe(log, { subtree: true, childList: true, characterData: true });
  });
  const profiler = await startProfile(page);
  const { cdp } = profiler;
  await cdp.send("HeapProfiler.enable");
  // The daemon's rate to a plain JSON-lines client (no page): the same events
  // on the bench's own connection.
  const plain = { n: 0, first: 0, last: 0, methods: new Map() };
  const countPlain = (message) => {
    if (message?.message?.method !== "item/agentMessage/delta") return;
    plain.last = performance.now();
    if (!plain.first) plain.first = plain.last;
    plain.n++;
  };
  bench.rpc.onNotification((method, params) => {
    plain.methods.set(method, (plain.methods.get(method) ?? 0) + 1);
    if (method === "app-server-event") countPlain(params);
    else if (method === "app-server-event-batch" && Array.isArray(params)) params.forEach(countPlain);
  });
  // The web process's memory: the JS heap after a collection, and the
  // renderer's resident size.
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
  const before = await memory();
  await send(page, `stream ${count}`);
  await page.waitForFunction(() => window.__bench.first > 0, null, { timeout: 120000, polling: 100 });
  await bench.screenshot("streaming");
  await page.waitForFunction(() => window.__bench.done > 0, null, { timeout: 600000, polling: 500 });
  const result = await page.evaluate(() => window.__bench);
  const after = await memory();
  const seconds = (result.done - result.first) / 1000;
  const arrival = (result.arrivedLast - result.arrivedFirst) / 1000;
  const plainS = (plain.last - plain.first) / 1000;
  console.log(`${plain.n} delta events reached a plain JSON-lines client in ${plainS.toFixed(2)} s (claude + daemon); notifications: ${JSON.stringify(Object.fromEntries(plain.methods))}`);
  console.log(`${result.arrived} deltas reached the page in ${arrival.toFixed(2)} s: ${Math.round(result.arrived / arrival)} deltas/s (claude + daemon + bridge)`);
  console.log(`${count} deltas in ${seconds.toFixed(2)} s from the first shown to the whole text: ${Math.round(count / seconds)} deltas/s (goal 50000)`);
  console.log(`whole text shown ${((result.done - result.arrivedLast) / 1000).toFixed(3)} s after the last delta arrived`);
  console.log(`longest main-thread task: ${result.longest.toFixed(0)} ms, ${result.long} tasks over 50 ms (goal: none)`);
  const mb = (n) => (n / 1e6).toFixed(1);
  console.log(`web process: JS heap ${mb(before.heap)} MB before, ${mb(after.heap)} MB after; renderer resident ${mb(before.rss)} MB before, ${mb(after.rss)} MB after`);
  await profiler.stop("the turn");
  await bench.screenshot("streamed");
} finally {
  await bench.close();
}
