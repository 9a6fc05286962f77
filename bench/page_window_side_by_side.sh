#!/usr/bin/env bash
# The page benches in Chromium (the daemon's web service) and in the window's
# WebKitGTK (bench/page_window.cpp), rounds alternated (Chromium, WebKitGTK,
# Chromium, ...), each with a program and a home of its own, then the range
# and median of each figure side by side. Release build with the benches:
#   cmake --build build-release --target tolvex_daemon page_window_bench
#   TOLVEX_PEERS_DIR=$PWD/.peers bench/page_window_side_by_side.sh files|terminal [ROUNDS] [BUILD]
# The terminal's rounds each hold the page's terminal and xterm.js alone in
# the same engine (TERMINAL_BENCH_MB, default 50).
set -euo pipefail
which="$1"; rounds="${2:-5}"; build="$(realpath "${3:-build-release}")"
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp)"; trap 'rm -f "$out"' EXIT
export TOLVEX_DAEMON_BIN="$build/src/tolvex_daemon"
for i in $(seq 1 "$rounds"); do
  echo "round $i (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  case "$which" in
    files) FILES_BENCH_EDITOR=0 node "$here/files_page_bench.mjs" 1 ;;
    terminal) node "$here/terminal_page_bench.mjs" 1 ;;
    *) echo "files or terminal" >&2; exit 2 ;;
  esac | grep -E '^chromium ' | sed "s/\"round\":[0-9]*/\"round\":$i/" >> "$out"
  xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$build/bench/page_window_bench" "$which" 1 2>/dev/null |
    grep -E '^webkitgtk ' | sed "s/\"round\":[0-9]*/\"round\":$i/" >> "$out"
done
python3 - "$out" "$which" <<'PY'
import json, re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    m = re.match(r"^(chromium|webkitgtk) (\w+) (\w+): (\{.*\})$", line.strip())
    if not m: continue
    engine, _, phase, data = m.groups()
    d = json.loads(data)
    rows.setdefault((engine, phase), []).append(d)
def span(v, d=1):
    v = [x for x in v if x is not None]
    if not v: return "n/a"
    return f"{min(v):.{d}f}–{max(v):.{d}f}, median {statistics.median(v):.{d}f}"
loads = [d["load"] for r in rows.values() for d in r]
print(f"{len(rows.get(('chromium', 'open' if sys.argv[2] == 'files' else 'ours'), []))} rounds, load {min(loads):.1f}–{max(loads):.1f}")
if sys.argv[2] == "files":
    figures = [("open", "answer", "click -> listing answered ms"), ("open", "parse", "answer -> tree rendered ms"),
               ("open", "paint", "render -> painted ms"), ("open", "shown", "click -> shown ms"),
               ("expand", "settled", "2,001 folders opened by key, all shown ms"), ("expand", "longestFrame", "  longest frame ms"),
               ("expand", "framesOver50", "  frames over 50 ms"), ("scroll", "ms", "scroll 52,003 rows ms"),
               ("scroll", "longestFrame", "  longest frame ms"), ("scroll", "framesOver50", "  frames over 50 ms"),
               ("refresh", "shown", "refresh with all open, all rows shown ms"), ("refresh", "longestFrame", "  longest frame ms"),
               ("refresh", "framesOver50", "  frames over 50 ms")]
    print(f"{'':44} {'chromium':>30} {'webkitgtk':>30}")
    for phase, key, label in figures:
        cells = [span([d["figures"].get(key) for d in rows.get((e, phase), [])], 0 if "frames" in key else 1) for e in ("chromium", "webkitgtk")]
        print(f"{label:44} {cells[0]:>30} {cells[1]:>30}")
else:
    for engine in ("chromium", "webkitgtk"):
        ours = {d["round"]: d["figures"] for d in rows.get((engine, "ours"), [])}
        alone = {d["round"]: d["figures"] for d in rows.get((engine, "anchor"), [])}
        rate = lambda f: f["mb"] / f["ms"] * 1000
        both = sorted(set(ours) & set(alone))
        print(f"{engine}: ours {span([rate(ours[r]) for r in both])} MB/s, xterm.js alone {span([rate(alone[r]) for r in both])} MB/s, "
              f"ours / alone {span([rate(ours[r]) / rate(alone[r]) for r in both], 2)}; ours longest frame {span([ours[r]['longestFrame'] for r in both])} ms, "
              f"frames over 50 ms {span([ours[r]['framesOver50'] for r in both], 0)}")
PY
