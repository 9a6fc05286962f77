// The conversation benches measured from inside the window's page
// (bench/page_window.cpp), the same counts as the Chromium benches
// (bench/frontend_conversation_stream.mjs, bench/frontend_conversation_session.mjs)
// take there. One expression: an async function of { phase, ... } that
// answers a plain object.
//   arm-stream   counts the agent message deltas the bridge hands the page
//                ("app-server-event" and "app-server-event-batch"), the first
//                streamed word and "END." shown in the conversation's log,
//                and the main thread's longest busy stretch from then on
//   read-stream  those counts (the page's clock, ms); armed with `trace`,
//                also `marks`, what the round's busy stretches were made of:
//                ["beat", from, to] each gap of the timer over 15 ms,
//                ["run", start, last, events, end] each run of events the
//                native side handed over as one script (its end is the
//                microtask after it), ["raf", frame time, callback time] each
//                frame, ["mo", time, records] each batch of the log's
//                mutations (React's commits); and `timeOrigin`, to line them
//                up with a log of the engine's own (bench/stream_trace.py)
//   arm-open     the next click anywhere, and the first frame after it that
//                shows a row of the log holding `lastText` on screen
//   read-open    { clicked, painted } once painted, else null
//   scroll       the log scrolled from its start to its end a screen a frame
// WebKit has no long-task entries: the longest busy stretch is the longest
// gap between turns of a 10 ms timer beyond its 10 ms (two tasks back to
// back count as one stretch, so it is an upper bound of the longest task).
(async ({ phase, lastText = "", trace = false }) => {
  const w = window;
  const now = () => performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const logOf = () => document.querySelector('[role="log"][aria-label="Conversation"]');
  // A 10 ms timer's gaps, from `since` on.
  const heartbeat = (state) => {
    clearTimeout(w.__benchBeat);
    let last = now();
    const beat = () => {
      const t = now();
      if (state.armed) {
        const stretch = t - last - 10;
        if (stretch > state.longest) state.longest = stretch;
        if (stretch > 50) state.long++;
        if (state.marks && stretch > 15) state.marks.push(["beat", last, t]);
      }
      last = t;
      w.__benchBeat = setTimeout(beat, 10);
    };
    w.__benchBeat = setTimeout(beat, 10);
  };
  if (phase === "arm-stream") {
    const b = (w.__bench = { armed: true, longest: 0, long: 0, first: 0, done: 0, arrived: 0, arrivedFirst: 0, arrivedLast: 0, frames: 0, longestFrame: 0, longestFrameAt: 0 });
    if (trace) {
      b.marks = [];
      b.timeOrigin = performance.timeOrigin;
    }
    // A run's events are handed over in one script: the first of them opens
    // the run's mark and a microtask, which runs once the script is done,
    // closes it.
    let run = null;
    const count = (message) => {
      if (b.marks) {
        if (!run) {
          const mark = (run = ["run", now(), 0, 0, 0]);
          queueMicrotask(() => {
            mark[4] = now();
            b.marks.push(mark);
            run = null;
          });
        }
        run[2] = now();
        run[3]++;
      }
      if (message?.message?.method !== "item/agentMessage/delta") return;
      const t = now();
      if (!b.arrivedFirst) b.arrivedFirst = t;
      b.arrivedLast = t;
      b.arrived++;
    };
    w.__benchUnlisten?.forEach((stop) => stop());
    w.__benchUnlisten = [
      w.__TOLVEX_IPC__.listen("app-server-event", count),
      w.__TOLVEX_IPC__.listen("app-server-event-batch", (batch) => Array.isArray(batch) && batch.forEach(count)),
    ];
    // The added or changed nodes only, as in Chromium: the log of an empty
    // conversation is replaced by a new one once it has items, so the whole
    // page is watched and the log only counted.
    const inLog = (node) => (node.nodeType === 1 ? node : node.parentElement)?.closest?.('[role="log"][aria-label="Conversation"]');
    const seen = (text) => {
      if (!b.first && /\bw\d+ /.test(text)) b.first = now();
      if (!b.done && text.includes("END.")) b.done = now();
    };
    w.__benchShown?.disconnect();
    w.__benchShown = new MutationObserver((records) => {
      if (b.marks) b.marks.push(["mo", now(), records.length]);
      for (const r of records) {
        if (r.type === "characterData") {
          if (inLog(r.target)) seen(r.target.data);
        } else if (inLog(r.target)) for (const node of r.addedNodes) seen(node.textContent ?? "");
      }
    });
    w.__benchShown.observe(document.body, { subtree: true, childList: true, characterData: true });
    heartbeat(b);
    // Frames while the text streams.
    let previous = 0;
    const onFrame = (t) => {
      if (b.marks) b.marks.push(["raf", t, now()]);
      if (b.first && !b.done) {
        if (previous && t - previous > b.longestFrame) {
          b.longestFrame = t - previous;
          b.longestFrameAt = previous - b.first;
        }
        b.frames++;
      }
      previous = t;
      if (b.armed) requestAnimationFrame(onFrame);
    };
    requestAnimationFrame(onFrame);
    return { armed: true };
  }
  if (phase === "read-stream") {
    const b = w.__bench;
    b.armed = false;
    clearTimeout(w.__benchBeat);
    w.__benchShown?.disconnect();
    return { ...b, piecesLeft: document.querySelectorAll('[role="log"] .md-piece').length };
  }
  if (phase === "arm-open") {
    const o = (w.__open = { clicked: 0, painted: 0 });
    document.addEventListener("click", () => (o.clicked ||= now()), { capture: true, once: true });
    // The frame counts once the session's last answer is on screen: rows in
    // the page but scrolled out of sight are not what a person sees.
    const watch = () => {
      const log = logOf();
      const box = log?.getBoundingClientRect();
      const shown =
        o.clicked &&
        box &&
        box.height > 0 &&
        [...log.querySelectorAll(".message-row")].some((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom && (row.textContent ?? "").includes(lastText);
        });
      if (shown) {
        // This frame paints it: the task after it is after the paint.
        setTimeout(() => (o.painted = now()));
        return;
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    return { armed: true };
  }
  if (phase === "read-open") return w.__open?.painted ? { ...w.__open } : null;
  if (phase === "scroll") {
    const log = logOf();
    if (!log || log.clientHeight === 0) throw new Error("the conversation's list has no height on screen");
    const state = { armed: false, longest: 0, long: 0 };
    heartbeat(state);
    // As a person's wheel would: the list leaves its end only for one.
    log.dispatchEvent(new WheelEvent("wheel", { deltaY: -1 }));
    log.scrollTop = 0;
    for (let k = 0; k < 10; k++) await frame();
    state.armed = true;
    let last = await frame();
    let worst = 0;
    let frames = 0;
    const t0 = last;
    while (log.scrollTop + log.clientHeight < log.scrollHeight - 2) {
      log.scrollTop += log.clientHeight;
      const t = await frame();
      worst = Math.max(worst, t - last);
      last = t;
      frames++;
      if (frames > 100000) break;
    }
    state.armed = false;
    clearTimeout(w.__benchBeat);
    return { worst, frames, seconds: (last - t0) / 1000, longest: state.longest, height: log.scrollHeight };
  }
  throw new Error(`unknown phase ${phase}`);
})
