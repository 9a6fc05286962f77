// The terminal's page work, in Chromium on the daemon's page: 50 MB of
// terminal output (the chunks a `cat` of a big file arrives in) from the
// "terminal-output" events to the screen, beside xterm.js's own write rate
// for the same bytes in a bare page with a screen of the same size and font,
// rounds alternated (ours, anchor, ours, ...); both stop at the first drawn
// frame whose rows show the last line. Then the longest task meanwhile, and
// the page's memory before the terminal opened and after it closed. The
// figures come from bench/terminal_page_measure.js, which
// bench/page_window.cpp runs in the window's WebKitGTK.
//
// The daemon serves no terminals to a browser, so the page is told it runs in
// the window and its terminal commands are answered here; the output goes in
// through the page's own event handlers. The pty side is terminal_bench.cpp.
//
//   TOLVEX_PEERS_DIR=$PWD/.peers TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon \
//     node bench/terminal_page_bench.mjs [ROUNDS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { join } from "node:path";
import { startWorkbench } from "../tests/frontend/support.mjs";

const MB = Number(process.env.TERMINAL_BENCH_MB ?? 50);
const CHUNK = 64 * 1024; // what one pty read hands the terminal at most
const ROUNDS = Number(process.argv[2] ?? 5);
const measure = readFileSync(join(import.meta.dirname, "terminal_page_measure.js"), "utf8");

// Before the page's scripts: keep the bridge the web service installs, answer
// the terminal commands, and keep the handlers the page listens with.
function probes() {
  let real = null;
  const handlers = new Map();
  const bench = { calls: [], emit: (event, payload) => handlers.get(event)?.forEach((h) => h(payload, event)) };
  const wrapped = Object.freeze({
    invoke(cmd, args) {
      if (String(cmd).startsWith("terminal_")) {
        bench.calls.push([cmd, args]);
        return Promise.resolve(cmd === "terminal_open" ? { id: args.terminalId, workspaceId: args.workspaceId, kind: "shell" } : null);
      }
      return real.invoke(cmd, args);
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      const off = real.listen(event, handler);
      return () => {
        handlers.get(event)?.delete(handler);
        off();
      };
    },
    emit: (...args) => real.emit(...args),
  });
  const define = Object.defineProperty;
  Object.defineProperty = function (target, key, descriptor) {
    if (target === window && key === "__TOLVEX_IPC__") {
      real = descriptor.value;
      return define(target, key, { value: wrapped, writable: false, configurable: false });
    }
    return define(target, key, descriptor);
  };
  define(window, "__RAVIK_WEB_SERVICE__", { get: () => false, set: () => {}, configurable: false });
  window.__bench = bench;
}

// The same text every time: source-like lines ending in CR LF, as a pty sends them.
function makeChunks(total, size) {
  const line = "export const value = compute(alpha, beta, gamma); // a typical line of source\r\n";
  const chunk = line.repeat(Math.ceil(size / line.length)).slice(0, size);
  const n = Math.ceil(total / size);
  return { chunk, n };
}

const heap = async (cdp) => {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
};

const bench = await startWorkbench({ name: "terminal-bench", initScript: `(${probes.toString()})()` });
const { page } = bench;
try {
  const cdp = await page.context().newCDPSession(page);
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: "Add workspace" }).click();
  const dialog = page.getByRole("dialog", { name: "Add workspace" });
  await dialog.getByRole("textbox", { name: "Folder path" }).fill(bench.root);
  await dialog.getByRole("button", { name: "Add" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: "Terminal" }).click();
  await page.getByRole("button", { name: "New terminal" }).waitFor();
  // The screen's code is loaded once before the baseline, as it stays loaded.
  await page.getByRole("button", { name: "New terminal" }).click();
  await page.locator(".xterm").waitFor();
  await page.getByRole("button", { name: "Close Shell 1" }).click();
  await page.locator(".xterm").waitFor({ state: "detached" });
  const before = await heap(cdp);
  const domBefore = await cdp.send("Memory.getDOMCounters");

  const { chunk, n } = makeChunks(MB * 1024 * 1024, CHUNK);
  // xterm.js alone, same bytes, in a bare page.
  const bare = await page.context().newPage();
  const require = createRequire(join(import.meta.dirname, "../frontend/package.json"));
  const lib = require.resolve("@xterm/xterm");
  await bare.setContent("<!doctype html><body></body>");
  await bare.addStyleTag({ path: join(lib, "../../css/xterm.css") });
  await bare.addScriptTag({ path: lib });

  const ours = [];
  const anchor = [];
  let after = 0;
  let domAfter = null;
  for (let round = 1; round <= ROUNDS; round++) {
    await page.bringToFront();
    await page.getByRole("button", { name: "New terminal" }).click();
    await page.getByRole("textbox", { name: "Terminal input" }).waitFor({ state: "attached" });
    await page.waitForFunction((k) => window.__bench.calls.filter(([cmd]) => cmd === "terminal_open").length === k, round + 1);
    await page.evaluate(() => {
      const { workspaceId, terminalId } = window.__bench.calls.filter(([cmd]) => cmd === "terminal_open").at(-1)[1];
      window.__terminalBench = { ids: { workspaceId, terminalId } };
    });
    const a = await page.evaluate(`(${measure})(${JSON.stringify({ side: "ours", chunk, n })})`);
    ours.push(a);
    await page.getByRole("button", { name: /^Close Shell \d+$/ }).click();
    await page.locator(".xterm").waitFor({ state: "detached" });
    if (round === 1) {
      after = await heap(cdp);
      domAfter = await cdp.send("Memory.getDOMCounters");
    }
    await bare.bringToFront();
    const b = await bare.evaluate(`(${measure})(${JSON.stringify({ side: "anchor", chunk, n, screen: a.screen })})`);
    anchor.push(b);
    for (const [side, f] of [["ours", a], ["anchor", b]]) console.log(`chromium terminal ${side}: ${JSON.stringify({ round, load: loadavg()[0], figures: { ...f, mb: MB } })}`);
    const rate = (x) => (MB / x.ms) * 1000;
    console.log(
      `round ${round} (load ${loadavg()[0].toFixed(1)}): ours ${a.ms.toFixed(0)} ms (${rate(a).toFixed(1)} MB/s, ${a.screen.cols}x${a.screen.rows}), ` +
        `xterm.js alone ${b.ms.toFixed(0)} ms (${rate(b).toFixed(1)} MB/s, ${b.screen.cols}x${b.screen.rows}): ${(rate(a) / rate(b)).toFixed(2)}x; ` +
        `ours longest task ${a.longestTask ? a.longestTask.toFixed(1) + " ms" : "none over 50 ms"}, longest frame ${a.longestFrame.toFixed(1)} ms, ${a.framesOver50} over 50 ms; ` +
        `alone longest task ${b.longestTask ? b.longestTask.toFixed(1) + " ms" : "none over 50 ms"}, longest frame ${b.longestFrame.toFixed(1)} ms`,
    );
  }
  const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
  const ratios = ours.map((a, i) => anchor[i].ms / a.ms);
  const span = (v, d = 2) => `${Math.min(...v).toFixed(d)}–${Math.max(...v).toFixed(d)}, median ${median(v).toFixed(d)}`;
  console.log(`terminal: ${MB} MB shown at ${span(ours.map((a) => (MB / a.ms) * 1000), 1)} MB/s; xterm.js alone ${span(anchor.map((b) => (MB / b.ms) * 1000), 1)} MB/s; ours / alone round by round ${span(ratios)} (goal >= 0.5x)`);
  console.log(`terminal: DOM before / after: ${domBefore.nodes} / ${domAfter.nodes} nodes, ${domBefore.jsEventListeners} / ${domAfter.jsEventListeners} listeners`);
  console.log(`terminal: page heap ${(before / 1048576).toFixed(1)} MB before the terminal opened, ${(after / 1048576).toFixed(1)} MB after it closed: ${((after - before) / 1048576).toFixed(1)} MB more (goal within 10 MB)`);
} finally {
  await bench.close();
}
