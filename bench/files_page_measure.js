// The Files tab's tree measured from inside the page, the same script in
// Chromium (bench/files_page_bench.mjs) and in the window's WebKitGTK
// (bench/page_window.cpp). One expression: an async function of
// { phase } that answers the figures of that phase as a plain object. The
// workspace is open and its Files tab not yet shown when "open" runs.
//   open     the Files tab shown: the click to the listing's answer, the
//            answer to the tree's render (the page's parse and merge of it),
//            the render to the frame that shows it
//   expand   every folder opened one after the other with the tree's own keys
//            (from the last row up: Right opens, Up goes to the folder above),
//            until every folder's children are listed and shown
//   scroll   the whole tree scrolled from top to bottom, 480 px a frame
//   refresh  the tree's Refresh with every folder open: the listing again and
//            each open folder listed again, to the frame that shows all rows
(async ({ phase, rowHeight = 24 }) => {
  const now = () => performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // After the frame is drawn: the task that follows the frame's callbacks.
  const drawn = async () => {
    await frame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    return now();
  };
  // A turn of the event loop without the timers' clamping.
  const channel = new MessageChannel();
  const yieldTask = () =>
    new Promise((resolve) => {
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  const visible = (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  const tree = () => Array.from(document.querySelectorAll('[role="tree"][aria-label="Files"]')).find(visible) ?? null;
  const rowCount = () => {
    const t = tree();
    return t ? Math.round(parseFloat(t.style.height || "0") / rowHeight) : 0;
  };
  const until = async (test, what, ms = 600000) => {
    const end = now() + ms;
    while (!test()) {
      if (now() > end) throw new Error(`timed out waiting for ${what}`);
      await frame();
    }
  };
  const mark = (name) => performance.getEntriesByName(name).at(-1)?.startTime ?? null;

  // Every frame's length and the longest task (where the engine reports them).
  const probe = () => {
    const f = { last: now(), longest: 0, over: 0, count: 0, task: null, on: true };
    const tick = (t) => {
      const d = t - f.last;
      f.longest = Math.max(f.longest, d);
      if (d > 50) f.over += 1;
      f.count += 1;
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
      return { longestFrame: f.longest, framesOver50: f.over, frames: f.count, longestTask: f.task };
    };
  };
  const key = (name) => tree().dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  const selected = () => tree()?.querySelector('[role="treeitem"][aria-selected="true"]');

  if (phase === "open") {
    performance.clearMarks("files:listing-answered");
    performance.clearMarks("files:tree-render");
    performance.clearMarks("files:tree-painted");
    const tab = Array.from(document.querySelectorAll('[role="tab"]')).find((el) => visible(el) && el.textContent.trim() === "Files");
    if (!tab) throw new Error("no Files tab");
    const stop = probe();
    const t0 = now();
    tab.click();
    await until(() => mark("files:tree-painted") !== null, "the tree's paint");
    const shown = await drawn();
    const answered = mark("files:listing-answered");
    const rendered = mark("files:tree-render");
    const painted = mark("files:tree-painted");
    const listed = await window.__TOLVEX_IPC__.invoke("list_workspace_files", {
      workspaceId: (await window.__TOLVEX_IPC__.invoke("list_workspaces", {}))[0].id,
    });
    return {
      answer: answered - t0,
      parse: rendered - answered,
      paint: painted - rendered,
      shown: shown - t0,
      rows: rowCount(),
      entries: listed.files.length + listed.directories.length,
      limitHit: listed.limit_hit === true,
      ...stop(),
    };
  }

  if (phase === "expand") {
    const first = tree().querySelector('[role="treeitem"]');
    first.focus();
    await yieldTask();
    key("End");
    await until(() => selected()?.getAttribute("data-index") === String(rowCount() - 1), "the last row");
    const stop = probe();
    const t0 = now();
    let opened = 0;
    let slowest = 0;
    for (;;) {
      const row = selected();
      const index = Number(row?.getAttribute("data-index") ?? -1);
      if (row?.getAttribute("aria-expanded") === "false") {
        const t = now();
        key("ArrowRight");
        await yieldTask();
        slowest = Math.max(slowest, now() - t);
        opened += 1;
      }
      if (index <= 0) break;
      const t = now();
      key("ArrowUp");
      // The row above is selected once the page has taken the key.
      while (Number(selected()?.getAttribute("data-index") ?? -1) !== index - 1) await yieldTask();
      slowest = Math.max(slowest, now() - t);
    }
    const keyed = now() - t0;
    // Every folder's children listed: the tree grows until no listing is pending.
    let rows = rowCount();
    let steady = 0;
    while (steady < 30) {
      await frame();
      const n = rowCount();
      const busy = tree().querySelector('[aria-busy="true"]');
      steady = n === rows && !busy ? steady + 1 : 0;
      rows = n;
    }
    const settled = now() - t0;
    return { opened, keyed, settled, slowestKey: slowest, rows, ...stop() };
  }

  if (phase === "scroll") {
    const scroller = tree().parentElement;
    scroller.scrollTop = 0;
    await drawn();
    const bottom = scroller.scrollHeight - scroller.clientHeight;
    const stop = probe();
    const t0 = now();
    let steps = 0;
    while (scroller.scrollTop < bottom - 1) {
      scroller.scrollTop = Math.min(bottom, scroller.scrollTop + 480);
      steps += 1;
      await frame();
    }
    const last = tree().querySelector('[role="treeitem"]:last-child');
    await drawn();
    return { ms: now() - t0, steps, rows: rowCount(), lastRow: last?.getAttribute("aria-label") ?? null, ...stop() };
  }

  if (phase === "refresh") {
    const full = rowCount();
    performance.clearMarks("files:listing-answered");
    performance.clearMarks("files:tree-painted");
    const button = Array.from(document.querySelectorAll('[role="toolbar"] button')).find((el) => visible(el) && el.textContent.trim() === "Refresh");
    const stop = probe();
    const t0 = now();
    button.click();
    await until(() => mark("files:listing-answered") !== null, "the listing");
    const answered = mark("files:listing-answered") - t0;
    await until(() => rowCount() === full && !tree().querySelector('[aria-busy="true"]'), `${full} rows`);
    const shown = (await drawn()) - t0;
    return { answer: answered, shown, rows: rowCount(), ...stop() };
  }
  throw new Error(`unknown phase ${phase}`);
})
