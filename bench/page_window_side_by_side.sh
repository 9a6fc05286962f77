#!/usr/bin/env bash
# The page benches in Chromium (the daemon's web service) and in the window's
# WebKitGTK (bench/page_window.cpp), rounds alternated (Chromium, WebKitGTK,
# Chromium, ...), each with a program and a home of its own, then the range
# and median of each figure side by side. Release build with the benches:
#   cmake --build build-release --target tolvex tolvex_daemon page_window_bench
#   TOLVEX_PEERS_DIR=$PWD/.peers bench/page_window_side_by_side.sh files|terminal [ROUNDS] [BUILD]
# The terminal's rounds each hold the page's terminal and xterm.js alone in
# the same engine (TERMINAL_BENCH_MB, default 50). stream: a Claude turn of
# STREAM_BENCH_DELTAS (default 100000) deltas through the real claude
# (TOLVEX_STREAM_REPLAY=1: its replay), the page's rate beside the plain
# JSON-lines client's in Chromium and beside the native side's emission in
# the window. session: SESSION_BENCH_ITEMS (default 5000) stored items opened
# from the session list beside the native load alone. A page rate is a
# ceiling only over the rounds in which the page got every delta. The
# window bench draws as the program does here; the settings it ran with are
# checked against those the real program's web process carries
# (bench/window_env.sh), so build tolvex too.
set -euo pipefail
which="$1"; rounds="${2:-5}"; build="$(realpath "${3:-build-release}")"
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp)"; trap 'rm -f "$out" "$out.log" "$out.window"' EXIT
export TOLVEX_DAEMON_BIN="$build/src/tolvex_daemon"
source "$here/window_env.sh"
# The program needs a display of its own here, as the window bench has (the
# session's services print to the same output: only the settings are kept).
mapfile -t webkit_env < <(xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c \
  'source "$1" && program_webkit_env "$2" && printf "%s\n" "${webkit_env[@]}"' _ "$here/window_env.sh" "$build/src/tolvex" |
  grep '^WEBKIT_' || true)
wanted="${webkit_env[*]}"
echo "WebKit settings: $(webkit_env_text)" >&2
# The Chromium conversation benches' lines as the window bench writes its own.
chromium_lines() {
  python3 -c '
import json, re, sys
which, rows, load = sys.argv[1], {}, 0.0
for line in sys.stdin:
    sys.stderr.write(line)
    if m := re.match(r"round (\d+) \(load ([\d.]+)\): (\d+) of (\d+) deltas reached the page, (\d+) the plain client; the daemon skipped (\d+) notification\(s\) for the page", line):
        load = float(m[2])
        rows.update(arrived=int(m[3]), sent=int(m[4]), plain=int(m[5]), skipped=int(m[6]), startLoad=load)
    elif m := re.match(r"\s+page (\d+) deltas/s received, (\d+) shown .*plain client (\d+)/s: ([\d.]+)x", line):
        rows.update(pageRate=int(m[1]), shownRate=int(m[2]), plainRate=int(m[3]), ratio=float(m[4]))
    elif m := re.match(r"\s+longest main-thread task (\d+) ms, (\d+) over 50 ms", line):
        rows.update(longest=int(m[1]), long=int(m[2]))
        print("chromium stream ours: " + json.dumps({"round": 1, "load": load, "figures": rows}, separators=(",", ":")), flush=True)
    elif m := re.match(r"round \d+: (\d+) stored messages: native load alone (\d+) ms, through the page.s bridge (\d+) ms; opened to its first paint in (\d+) ms \(([\d.]+)x", line):
        print("chromium session ours: " + json.dumps({"round": 1, "load": float(open("/proc/loadavg").read().split()[0]),
              "figures": {"native": int(m[2]), "bridge": int(m[3]), "open": int(m[4]), "ratio": float(m[5])}}, separators=(",", ":")), flush=True)
    elif m := re.match(r"scrolled (\d+) px end to end in (\d+) frames \(([\d.]+) s\): longest frame (\d+) ms, longest task (\d+) ms", line):
        print("chromium session scroll: " + json.dumps({"round": 1, "load": float(open("/proc/loadavg").read().split()[0]),
              "figures": {"height": int(m[1]), "frames": int(m[2]), "worst": int(m[4]), "longest": int(m[5])}}, separators=(",", ":")), flush=True)
' "$1"
}
for i in $(seq 1 "$rounds"); do
  echo "round $i (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  case "$which" in
    files) FILES_BENCH_EDITOR=0 node "$here/files_page_bench.mjs" 1 ;;
    terminal) node "$here/terminal_page_bench.mjs" 1 ;;
    stream) node "$here/frontend_conversation_stream.mjs" "${STREAM_BENCH_DELTAS:-100000}" 1 | chromium_lines stream ;;
    session) node "$here/frontend_conversation_session.mjs" "${SESSION_BENCH_ITEMS:-5000}" 1 | chromium_lines session ;;
    *) echo "files, terminal, stream or session" >&2; exit 2 ;;
  esac | grep -E '^chromium ' | sed "s/\"round\":[0-9]*/\"round\":$i/" >> "$out"
  # The window's own log: an engine forwarder that fell behind names what it skipped.
  xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$build/bench/page_window_bench" "$which" 1 2>"$out.log" > "$out.window"
  got="$(sed -n 's/^webkitgtk settings: //p' "$out.window")"; [ "$got" = "(none)" ] && got=""
  if [ "$got" != "$wanted" ]; then
    echo "the window bench drew with WebKit settings '$got', the program with '$wanted'" >&2
    exit 1
  fi
  grep -E '^webkitgtk \w+ \w+: ' "$out.window" | sed "s/\"round\":[0-9]*/\"round\":$i/" >> "$out"
  skipped=$( (grep -oE 'forwarder lagged; skipped [0-9]+' "$out.log" || true) | awk '{n += $4} END {print n + 0}')
  [ "$skipped" = 0 ] || echo "round $i: the window's engine forwarder skipped $skipped event(s)" >&2
  echo "webkitgtk $which forwarder: {\"round\":$i,\"load\":$(cut -d" " -f1 /proc/loadavg),\"figures\":{\"skipped\":$skipped}}" >> "$out"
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
def table(figures):
    print(f"{'':48} {'chromium':>30} {'webkitgtk':>30}")
    for phase, key, label, digits in figures:
        cells = [span([d["figures"].get(key) for d in rows.get((e, phase), [])], digits) for e in ("chromium", "webkitgtk")]
        print(f"{label:48} {cells[0]:>30} {cells[1]:>30}")
if sys.argv[2] == "stream":
    table([("ours", "sent", "deltas sent", 0), ("ours", "arrived", "deltas the page got", 0),
           ("ours", "skipped", "skipped by the daemon (Chromium)", 0), ("ours", "dropped", "emitted, not got (window's bridge)", 0),
           ("ours", "plainRate", "plain JSON-lines client deltas/s", 0), ("ours", "emittedRate", "native side's emission deltas/s", 0),
           ("ours", "pageRate", "page got deltas/s", 0), ("ours", "shownRate", "page shown deltas/s", 0),
           ("ours", "ratio", "page / plain client (window: / emission)", 2),
           ("ours", "longest", "longest task ms (window: longest busy stretch)", 0), ("ours", "long", "  over 50 ms", 0),
           ("ours", "longestFrame", "longest frame while streaming ms (window)", 0)])
    # The page's rate over the rounds in which it got every delta: a round
    # with drops measured a lighter stream, not the page's ceiling.
    lagged = {d["round"] for d in rows.get(("webkitgtk", "forwarder"), []) if d["figures"]["skipped"]}
    for engine in ("chromium", "webkitgtk"):
        whole = [d["figures"] for d in rows.get((engine, "ours"), [])
                 if d["figures"].get("arrived") == d["figures"].get("sent") and not d["figures"].get("skipped")
                 and d["round"] not in (lagged if engine == "webkitgtk" else set())]
        print(f"{engine}: page ceiling over the {len(whole)} of {len(rows.get((engine, 'ours'), []))} rounds with nothing dropped: "
              + (f"{span([f['pageRate'] for f in whole], 0)} deltas/s got, {span([f['shownRate'] for f in whole], 0)} shown" if whole else "none"))
elif sys.argv[2] == "session":
    table([("ours", "native", "native load alone ms", 1), ("ours", "bridge", "load through the page's bridge ms", 1),
           ("ours", "open", "click -> last answer painted ms", 1), ("ours", "ratio", "  / native load", 2),
           ("scroll", "worst", "scroll end to end, longest frame ms", 0),
           ("scroll", "longest", "  longest task (window: busy stretch) ms", 0)])
elif sys.argv[2] == "files":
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
