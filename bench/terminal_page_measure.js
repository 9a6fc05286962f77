// The terminal's output measured from inside a page, the same script in
// Chromium (bench/terminal_page_bench.mjs) and in the window's WebKitGTK
// (bench/page_window.cpp). One expression: an async function of
// { side, chunk, n, screen } that answers the figures as a plain object.
//   ours    the workbench's open terminal: n chunks as "terminal-output"
//           events, one per task as a pty's reads arrive (four to a task),
//           then an end marker
//   anchor  xterm.js alone in a bare page (window.Terminal loaded), a screen
//           of the same size and font: the same chunks written with its own
//           flow control (every 64th write waits for its callback), then the
//           end marker
// Both stop at the same point: the first frame whose rendered rows show the
// marker, and the task after that frame (it is drawn).
(async ({ side, chunk, n, screen = null }) => {
  const now = () => performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // A new task without the clamp nested timers get (4 ms after five levels).
  const channel = new MessageChannel();
  const task = () =>
    new Promise((resolve) => {
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  const marker = "END-OF-OUTPUT-" + Math.random().toString(36).slice(2);
  const probe = () => {
    const f = { last: now(), longest: 0, over: 0, task: null, on: true };
    const tick = (t) => {
      f.longest = Math.max(f.longest, t - f.last);
      if (t - f.last > 50) f.over += 1;
      f.last = t;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    let observer = null;
    if (PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
      f.task = 0;
      observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => (f.task = Math.max(f.task, e.duration))));
      observer.observe({ type: "longtask" });
    }
    return () => {
      f.on = false;
      observer?.disconnect();
      return { longestFrame: f.longest, framesOver50: f.over, longestTask: f.task };
    };
  };
  // The rendered rows of the screen under `host` hold the marker, then that frame is drawn.
  const shown = async (host) => {
    const rows = () => host.querySelector(".xterm-rows")?.textContent ?? "";
    while (!rows().includes(marker)) await frame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    return now();
  };
  // The screen's size in cells and its font, for the anchor to match.
  const measureScreen = (host) => {
    const rows = host.querySelector(".xterm-rows");
    const style = getComputedStyle(rows);
    const probeSpan = document.createElement("span");
    probeSpan.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font-family:${style.fontFamily};font-size:${style.fontSize}`;
    probeSpan.textContent = "W".repeat(200);
    document.body.appendChild(probeSpan);
    const cell = probeSpan.getBoundingClientRect().width / 200;
    probeSpan.remove();
    const width = host.querySelector(".xterm-screen").getBoundingClientRect().width;
    return { rows: rows.children.length, cols: Math.round(width / cell), fontFamily: style.fontFamily, fontSize: parseFloat(style.fontSize) };
  };

  if (side === "ours") {
    const host = Array.from(document.querySelectorAll(".xterm")).at(-1);
    const { workspaceId, terminalId } = window.__terminalBench.ids;
    // The page's own handlers get the events: the bench's hook in a browser,
    // the bridge's dispatch (as the native side sends them) in the window.
    const emit = window.__bench?.emit ?? ((event, payload) => window.__TOLVEX_IPC__.__dispatch(event, JSON.stringify(payload)));
    const stop = probe();
    const t0 = now();
    for (let i = 0; i < n; i++) {
      emit("terminal-output", { workspaceId, terminalId, data: chunk });
      if (i % 4 === 3) await task();
    }
    emit("terminal-output", { workspaceId, terminalId, data: `\r\n${marker}\r\n` });
    const t1 = await shown(host);
    return { ms: t1 - t0, screen: measureScreen(host), ...stop() };
  }

  if (side === "anchor") {
    document.body.style.margin = "0";
    const host = document.createElement("div");
    document.body.appendChild(host);
    const term = new window.Terminal({ scrollback: 10000, cols: screen.cols, rows: screen.rows, fontFamily: screen.fontFamily, fontSize: screen.fontSize });
    term.open(host);
    await frame();
    const stop = probe();
    const t0 = now();
    for (let i = 0; i < n; i++) {
      if (i % 64 === 63) await new Promise((resolve) => term.write(chunk, resolve));
      else term.write(chunk);
    }
    term.write(`\r\n${marker}\r\n`);
    const t1 = await shown(host);
    const own = measureScreen(host);
    const figures = { ms: t1 - t0, screen: own, ...stop() };
    term.dispose();
    host.remove();
    return figures;
  }
  throw new Error(`unknown side ${side}`);
})
