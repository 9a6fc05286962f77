// A long Claude turn streamed into the page: the real claude program reads N
// deltas from the loopback model service, the daemon forwards them, the web
// bridge carries them and the conversation view renders them. Reports the
// deltas per second until the whole text shows, the longest main-thread task
// and the page's heap before and after. Goals: >= 50,000 deltas/s, no task
// over 50 ms, heap flat from 10^5 to 10^6 deltas.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon TOLVEX_PEERS_DIR=... \
//     node bench/frontend_conversation_stream.mjs 100000
import { newConversation, send, startConversationBench } from "../tests/frontend/conversations_helpers.mjs";

const count = Number(process.argv[2] ?? 100000);
const bench = await startConversationBench("bench-stream");
const { page } = bench;
try {
  await newConversation(page, "Claude");
  await page.evaluate(() => {
    const w = window;
    w.__bench = { longest: 0, first: 0, done: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__bench.longest = Math.max(w.__bench.longest, entry.duration);
    }).observe({ type: "longtask", buffered: false });
    const log = document.querySelector('[role="log"][aria-label="Conversation"]');
    new MutationObserver(() => {
      const text = log.innerText;
      if (!w.__bench.first && /\bw0\b/.test(text)) w.__bench.first = performance.now();
      if (!w.__bench.done && text.includes("END.")) w.__bench.done = performance.now();
    }).observe(log, { subtree: true, childList: true, characterData: true });
  });
  const heapBefore = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  await send(page, `stream ${count}`);
  await page.waitForFunction(() => window.__bench.done > 0, null, { timeout: 600000, polling: 500 });
  const result = await page.evaluate(() => window.__bench);
  const heapAfter = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  const seconds = (result.done - result.first) / 1000;
  console.log(`${count} deltas in ${seconds.toFixed(2)} s from the first shown to the whole text: ${Math.round(count / seconds)} deltas/s (goal 50000)`);
  console.log(`longest main-thread task: ${result.longest.toFixed(0)} ms (goal 50)`);
  console.log(`page heap: ${(heapBefore / 1e6).toFixed(1)} MB before, ${(heapAfter / 1e6).toFixed(1)} MB after`);
} finally {
  await bench.close();
}
