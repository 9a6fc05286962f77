#!/usr/bin/env python3
"""What the window's busy stretches during a streamed turn were made of.

The window's stream bench writes the page's marks of each round with
STREAM_BENCH_TRACE=FILE (bench/conversation_window_measure.js names them).
The engine's collections are lined up from its own log: JSC_logGC=1 in the
environment makes the web process print each one, and `stamp` puts the wall
clock in front of each line as it comes. One round under Xvfb, on one line:

  xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- env JSC_logGC=1
    STREAM_BENCH_TRACE=/tmp/trace.jsonl TOLVEX_PEERS_DIR=$PWD/.peers
    build-release/bench/page_window_bench stream 1
    2> >(python3 bench/stream_trace.py stamp /tmp/engine.log)
  python3 bench/stream_trace.py report /tmp/trace.jsonl /tmp/engine.log [MS]

`report` lists, for each timed round (round 0 is the warm-up), its longest
stretch before the first word, while streaming and after the last, and each
stretch of at least MS ms (default 45): the runs of events in it (events, ms),
its frames, the collections that overlap it (kind, ms of it, pause) and how
long it went before its first run or frame; then, over all the rounds, the
length of a streaming stretch (those over 15 ms, the ones marked) by the size
of the one run in it.
"""
import json
import re
import statistics
import sys
import time


def stamp(path):
    with open(path, "w") as out:
        for line in sys.stdin.buffer:
            out.write(f"{time.time() * 1000:.1f} " + line.decode("utf-8", "replace"))
            out.flush()


def collections_of(path):
    """(kind, start, end, pause) in wall-clock ms, from a stamped JSC_logGC log."""
    found, started = [], {}
    for line in open(path, errors="replace"):
        m = re.match(r"([\d.]+) (.*)", line)
        if not m:
            continue
        t, rest = float(m[1]), m[2]
        if g := re.match(r"\[GC<(0x[0-9a-f]+)>: START M \d+kb => (\w+)", rest):
            started[g[1]] = g[2]
        if (g := re.search(r"\[GC<(0x[0-9a-f]+)>: .*p=([\d.]+)ms \(max [\d.]+\), cycle ([\d.]+)ms END", rest)) and g[1] in started:
            found.append((started.pop(g[1]), t - float(g[3]), t, float(g[2])))
    return found


def report(trace_path, engine_path, least):
    collections = collections_of(engine_path) if engine_path else []
    by_size = {}
    for line in open(trace_path):
        row = json.loads(line)
        if row["round"] == 0:
            continue
        page = row["page"]
        marks, first, done, origin = page["marks"], page["first"], page["done"], page["timeOrigin"]
        beats = [m for m in marks if m[0] == "beat"]
        runs = [m for m in marks if m[0] == "run"]
        frames = [m for m in marks if m[0] == "raf"]
        spans = lambda pick: max([b[2] - b[1] - 10 for b in beats if pick(b[1])] or [0])
        print(f"round {row['round']}: longest {page['longest']:.0f} ms; before the first word {spans(lambda t: t < first):.0f}, "
              f"streaming {spans(lambda t: first <= t <= done):.0f}, after the last {spans(lambda t: t > done):.0f}")
        for b in beats:
            start, end = b[1], b[2]
            length = end - start - 10
            inside_runs = [r for r in runs if start <= r[1] <= end]
            inside_frames = [f for f in frames if start <= f[1] <= end]
            if first <= start <= done and len(inside_runs) == 1:
                by_size.setdefault(min(inside_runs[0][3] // 200, 4), []).append((length, inside_runs[0][4] - inside_runs[0][1]))
            if length < least:
                continue
            overlap = [(k, min(end, e - origin) - max(start, s - origin), p) for k, s, e, p in collections if s - origin < end and e - origin > start]
            opened = min([m[1] for m in inside_runs + inside_frames] or [end]) - start - 10
            print(f"  at {start - first:.0f} ms: {length:.0f} ms; runs {[(r[3], round(r[4] - r[1])) for r in inside_runs]}, "
                  f"frames {len(inside_frames)}, collections {[(k, round(ms), round(p)) for k, ms, p in overlap]}, "
                  f"{max(0, opened):.0f} ms before its first run or frame")
    for size in sorted(by_size):
        rows = by_size[size]
        lengths = sorted(r[0] for r in rows)
        label = f"{size * 200}-{size * 200 + 199}" if size < 4 else "800 and more"
        print(f"streaming stretches with one run of {label} events: {len(rows)}, median {statistics.median(lengths):.0f} ms "
              f"(p90 {lengths[int(len(lengths) * 0.9)]:.0f}), the run itself median {statistics.median(r[1] for r in rows):.0f} ms")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "stamp":
        stamp(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "report":
        report(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None, float(sys.argv[4]) if len(sys.argv) > 4 else 45)
    else:
        sys.exit(__doc__)
