// The terminal's page work, in Chromium on the daemon's page: 50 MB of
// terminal output (the chunks a `cat` of a big file arrives in) from the
// "terminal-output" events to the screen, beside xterm.js's own write rate
// for the same bytes in a bare page, the longest task meanwhile, and the
// page's memory before the terminal opened and after it closed.
//
// The daemon serves no terminals to a browser, so the page is told it runs in
// the window and its terminal commands are answered here; the output goes in
// through the page's own event handlers. The pty side is terminal_bench.cpp.
//
//   TOLVEX_DAEMON_BIN=build-release/src/tolvex_daemon node bench/terminal_page_bench.mjs
import { createRequire } from "node:module";
import { join } from "node:path";
import { startWorkbench } from "../tests/frontend/support.mjs";

const MB = Number(process.env.TERMINAL_BENCH_MB ?? 50);
const CHUNK = 64 * 1024; // what one pty read hands the terminal at most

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

  await page.getByRole("button", { name: "New terminal" }).click();
  await page.getByRole("textbox", { name: "Terminal input" }).waitFor({ state: "attached" });
  await page.waitForFunction(() => window.__bench.calls.filter(([cmd]) => cmd === "terminal_open").length === 2);
  const { chunk, n } = makeChunks(MB * 1024 * 1024, CHUNK);
  const shown = await page.evaluate(
    async ({ chunk, n }) => {
      const { workspaceId: ws, terminalId: id } = window.__bench.calls.filter(([cmd]) => cmd === "terminal_open").at(-1)[1];
      // Long tasks are those over 50 ms; the frames tell how smooth the rest was.
      let longest = 0;
      const frames = { last: performance.now(), longest: 0, on: true };
      const tick = (now) => {
        frames.longest = Math.max(frames.longest, now - frames.last);
        frames.last = now;
        if (frames.on) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (longest = Math.max(longest, e.duration))));
      observer.observe({ type: "longtask" });
      const marker = "END-OF-OUTPUT-" + Math.random().toString(36).slice(2);
      const rows = () => document.querySelector(".xterm-rows")?.textContent ?? "";
      const t0 = performance.now();
      // One event per chunk, each in a task of its own, as they arrive.
      for (let i = 0; i < n; i++) {
        window.__bench.emit("terminal-output", { workspaceId: ws, terminalId: id, data: chunk });
        if (i % 4 === 3) await new Promise((r) => setTimeout(r, 0));
      }
      window.__bench.emit("terminal-output", { workspaceId: ws, terminalId: id, data: `\r\n${marker}\r\n` });
      await new Promise((resolve) => {
        const look = () => (rows().includes(marker) ? resolve() : requestAnimationFrame(look));
        look();
      });
      const ms = performance.now() - t0;
      observer.disconnect();
      frames.on = false;
      return { ms, longest, frame: frames.longest };
    },
    { chunk, n },
  );
  const rate = (MB / shown.ms) * 1000;

  await page.getByRole("button", { name: "Close Shell 1" }).click();
  await page.locator(".xterm").waitFor({ state: "detached" });
  const after = await heap(cdp);
  const domAfter = await cdp.send("Memory.getDOMCounters");

  // xterm.js alone, same size and bytes, in a bare page.
  const bare = await page.context().newPage();
  const require = createRequire(join(import.meta.dirname, "../frontend/package.json"));
  const lib = require.resolve("@xterm/xterm");
  await bare.setContent(`<div id="t" style="width:${await page.evaluate(() => document.querySelector(".terminal-host")?.clientWidth ?? 1000) || 1000}px;height:240px"></div>`);
  await bare.addStyleTag({ path: join(lib, "../../css/xterm.css") });
  await bare.addScriptTag({ path: lib });
  const own = await bare.evaluate(
    async ({ chunk, n }) => {
      const term = new window.Terminal({ scrollback: 10000, fontSize: 13 });
      term.open(document.getElementById("t"));
      const t0 = performance.now();
      // Its own flow control: no more than 4 MB waiting at a time.
      for (let i = 0; i < n; i++) {
        if (i % 64 === 63 || i === n - 1) await new Promise((resolve) => term.write(chunk, resolve));
        else term.write(chunk);
      }
      return performance.now() - t0;
    },
    { chunk, n },
  );
  const ownRate = (MB / own) * 1000;
  console.log(`terminal: ${MB} MB of output shown in ${shown.ms.toFixed(0)} ms (${rate.toFixed(1)} MB/s); xterm.js alone writes it in ${own.toFixed(0)} ms (${ownRate.toFixed(1)} MB/s): ${(rate / ownRate).toFixed(2)}x its own rate (goal >= 0.5x)`);
  console.log(`terminal: while the output was shown: ${shown.longest ? `longest task ${shown.longest.toFixed(1)} ms` : "no task over 50 ms"}, longest frame ${shown.frame.toFixed(1)} ms (goal: no task over 50 ms)`);
  console.log(`terminal: DOM before / after: ${domBefore.nodes} / ${domAfter.nodes} nodes, ${domBefore.jsEventListeners} / ${domAfter.jsEventListeners} listeners`);
  console.log(`terminal: page heap ${(before / 1048576).toFixed(1)} MB before the terminal opened, ${(after / 1048576).toFixed(1)} MB after it closed: ${((after - before) / 1048576).toFixed(1)} MB more (goal within 10 MB)`);
} finally {
  await bench.close();
}
