#!/usr/bin/env bash
# The workbench window beside the minimal window of shared/tools/min-window
# (bench/min_window.c), runs alternated: seconds from start until the window
# is on the screen (the page shows it once the sidebar of 50 workspaces is
# painted), and memory 8 s later (proportional set size) of the program and
# its WebKit processes together (the page's own memory lives in the web process).
# With a second tolvex (an older build: the status page), the same for it.
#   xvfb-run -a dbus-run-session -- bench/workbench_window.sh build-release/src/tolvex [RUNS] [OTHER_TOLVEX]
# Goals: start at most 1.3x the minimal window's; at most 20 MB above the
# status page's window.
set -euo pipefail
ours="$(realpath "$1")"; runs="${2:-4}"; other="${3:+$(realpath "$3")}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
gcc -O2 "$(dirname "$0")/min_window.c" -o "$work/min_window" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# A home whose data folder lists 50 workspaces (real folders).
make_home() {
  local home="$1"
  mkdir -p "$home/xdg/com.vantiro.code" "$home/projects"
  python3 - "$home" <<'PY'
import json, os, sys
home = sys.argv[1]
entries = []
for i in range(50):
    path = os.path.join(home, "projects", f"project-{i:02d}")
    os.makedirs(path, exist_ok=True)
    entries.append({"id": f"ws-{i:02d}", "name": f"project-{i:02d}", "path": path, "codex_bin": None,
                    "kind": "main", "settings": {"sortOrder": i}})
with open(os.path.join(home, "xdg", "com.vantiro.code", "workspaces.json"), "w") as f:
    json.dump(entries, f, indent=2)
PY
}

# Prints "<seconds to viewable> <resident kB of the process and its children>".
measure() {
  local bin="$1" name="$2" home pid t0 t1 rss id
  home="$(mktemp -d -p "$work")"; make_home "$home"
  t0=$(date +%s.%N)
  HOME="$home" XDG_DATA_HOME="$home/xdg" "$bin" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 1 600); do
    # The title may change once shown ("project-00 — Vantiro Code"): a part matches.
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "$name" | head -1 | awk '{print $1}' || true)
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && break
    sleep 0.02
  done
  t1=$(date +%s.%N)
  sleep 8
  # Proportional set size: pages the processes share are counted once.
  rss=$(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup")
  for child in $(pgrep -P "$pid" || true); do
    rss=$((rss + $(awk '/^Pss:/{print $2}' "/proc/$child/smaps_rollup" 2>/dev/null || echo 0)))
  done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$(python3 -c "print(f'{$t1-$t0:.2f}')") $rss"
}

sum_t=(0 0 0); sum_m=(0 0 0)
for i in $(seq 1 "$runs"); do
  read -r mt mm < <(measure "$work/min_window" min-window)
  read -r ot om < <(measure "$ours" "Vantiro Code")
  line="run $i (load $(cut -d' ' -f1 /proc/loadavg)): min-window ${mt} s ${mm} kB; workbench ${ot} s ${om} kB"
  sum_t[0]=$(python3 -c "print(${sum_t[0]}+$mt)"); sum_t[1]=$(python3 -c "print(${sum_t[1]}+$ot)")
  sum_m[0]=$((sum_m[0] + mm)); sum_m[1]=$((sum_m[1] + om))
  if [ -n "$other" ]; then
    read -r pt pm < <(measure "$other" "Vantiro Code")
    line="$line; other ${pt} s ${pm} kB"
    sum_t[2]=$(python3 -c "print(${sum_t[2]}+$pt)"); sum_m[2]=$((sum_m[2] + pm))
  fi
  echo "$line"
done
python3 - "$runs" "${sum_t[@]}" "${sum_m[@]}" "${other:+1}" <<'PY'
import sys
runs = int(sys.argv[1]); t = list(map(float, sys.argv[2:5])); m = list(map(int, sys.argv[5:8])); other = len(sys.argv) > 8 and sys.argv[8] == "1"
print(f"mean: start {t[1]/runs:.2f} s against min-window {t[0]/runs:.2f} s ({t[1]/t[0]:.2f}x, goal 1.3x); "
      f"memory {m[1]/runs/1024:.1f} MB, {(m[1]-m[0])/runs/1024:.1f} MB above min-window")
if other:
    print(f"other: start {t[2]/runs:.2f} s, memory {m[2]/runs/1024:.1f} MB; "
          f"workbench {(m[1]-m[2])/runs/1024:+.1f} MB against it (goal +20 MB)")
PY
