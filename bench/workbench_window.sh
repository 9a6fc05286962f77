#!/usr/bin/env bash
# The workbench window beside the minimal window of shared/tools/min-window
# (bench/min_window.c), runs alternated, each with a home of its own whose
# data folder lists 50 workspaces:
#   start   seconds from start until the window's page is seen: the minimal
#           window's "Hello", the workbench's sidebar with its workspaces
#           (bench/window_painted.c polls the screen; "mapped" is when the
#           window came on the screen, before its page painted)
#   cpu     the program and its WebKit processes together, % of one core from
#           10 s to 20 s after start, while nothing changes
#   repaints how often the window was drawn from 3 s to 20 s after start
#   memory  20 s after start, proportional set size of the program and all
#           its processes (the page's own memory lives in the web process)
# With a second tolvex (another build), the same for it in the same rounds.
# The minimal window draws as the program does here (bench/window_env.sh);
# the order of the programs is turned round every round, and one round of
# all of them runs untimed first, so the first timed start finds the files
# in memory as the later ones do.
#   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
#     bench/workbench_window.sh build-release/src/tolvex [RUNS] [OTHER_TOLVEX]
# Goals: start at most 1.3x the minimal window's; idle CPU under 0.5 % and
# no repaint; memory at most 40 MB above the minimal window.
set -euo pipefail
ours="$(realpath "$1")"; runs="${2:-5}"; other="${3:+$(realpath "$3")}"
here="$(dirname "$0")"
source "$here/window_env.sh"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
gcc -O2 "$here/min_window.c" -o "$work/min_window" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
gcc -O2 "$here/window_painted.c" -o "$work/window_painted" $(pkg-config --cflags --libs x11 xdamage)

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

# Clock ticks on a CPU of the process tree (user and system time of every
# thread, ended ones included).
cpu_ticks() {
  local total=0 pid
  for pid in $(process_tree "$1"); do
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $12 + $13}' || echo 0)))
  done
  echo "$total"
}

pss_kb() {
  local total=0 pid
  for pid in $(process_tree "$1"); do
    total=$((total + $(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Prints "<seconds to painted> <seconds to mapped> <idle cpu %> <repaints> <pss kB>".
measure() {
  local bin="$1" name="$2" region="$3" home pid t0 out c1 c2 mem
  local -a with=()
  # The anchor gets the program's WebKit settings; the program makes its own.
  [ "$bin" = "$work/min_window" ] && with=("${webkit_env[@]}")
  home="$(mktemp -d -p "$work")"; make_home "$home"
  "$work/window_painted" -t 60 -i 3,17 "$name" $region > "$work/painted" &
  local poller=$!
  t0=$(date +%s.%N)
  HOME="$home" XDG_DATA_HOME="$home/xdg" env "${with[@]}" "$bin" >/dev/null 2>&1 & pid=$!
  sleep "$(python3 -c "print(max(0.0, $t0 + 10 - $(date +%s.%N)))")"
  c1=$(cpu_ticks "$pid")
  sleep 10
  c2=$(cpu_ticks "$pid")
  mem=$(pss_kb "$pid")
  wait "$poller" || true
  kill "$pid"; wait "$pid" 2>/dev/null || true
  python3 - "$t0" "$c1" "$c2" "$mem" "$work/painted" "$(getconf CLK_TCK)" <<'PY'
import sys
t0, c1, c2, mem, hz = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[6])
words = open(sys.argv[5]).read().split()
get = lambda key: words[words.index(key) + 1] if key in words else "nan"
mapped, painted = float(get("mapped")), float(get("painted"))
print(f"{painted - t0:.3f} {mapped - t0:.3f} {(c2 - c1) / hz / 10 * 100:.2f} {get('repaints')} {mem}")
PY
}

min_region="0 0 300 80 200"        # the page's "Hello"
our_region="0 80 250 600 3000"     # the sidebar's first twenty workspaces
names=(min-window workbench other)
program_webkit_env "$ours"
echo "WebKit settings of every window: $(webkit_env_text)"
: > "$work/rows"
# Round 0 is the warm-up, not counted.
for i in $(seq 0 "$runs"); do
  line="run $i (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  [ "$i" = 0 ] && line="warm-up, not counted (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  order=(0 1 2); [ $((i % 2)) = 0 ] && order=(2 1 0)
  declare -A figures=()
  declare -A said=()
  for which in "${order[@]}"; do
    case $which in
      0) bin="$work/min_window"; title=min-window; region="$min_region" ;;
      1) bin="$ours"; title="Vantiro Code"; region="$our_region" ;;
      2) [ -n "$other" ] || continue; bin="$other"; title="Vantiro Code"; region="$our_region" ;;
    esac
    read -r painted mapped cpu reps mem < <(measure "$bin" "$title" "$region")
    said[$which]="${names[$which]} ${painted} s (mapped ${mapped}), cpu ${cpu} %, ${reps} repaints, $((mem / 1024)) MB;"
    figures[$which]="$painted $cpu $reps $mem"
  done
  ran=""
  for which in "${order[@]}"; do if [ -n "${said[$which]:-}" ]; then ran="$ran ${names[$which]}"; fi; done
  for which in 0 1 2; do if [ -n "${said[$which]:-}" ]; then line="$line ${said[$which]}"; fi; done
  echo "$line (in turn:$ran)"
  [ "$i" = 0 ] || echo "${figures[0]} ${figures[1]} ${figures[2]:-}" >> "$work/rows"
  unset figures said
done
python3 - "$work/rows" "${other:+1}" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
other = len(sys.argv) > 2 and sys.argv[2] == "1"
def span(values, fmt="{:.2f}"):
    return f"{fmt.format(min(values))}–{fmt.format(max(values))}, median {fmt.format(statistics.median(values))}"
for k, name in [(1, "workbench")] + ([(2, "other")] if other else []):
    b = 4 * k
    print(f"{name}: start {span([r[b] for r in rows])} s against min-window {span([r[0] for r in rows])} s; "
          f"pair by pair {span([r[b] / r[0] for r in rows])}x (goal 1.3x)")
    print(f"  idle cpu {span([r[b+1] for r in rows])} % (min-window {span([r[1] for r in rows])} %, goal 0.5 %); "
          f"repaints from 3 s to 20 s {span([r[b+2] for r in rows], '{:.0f}')} (min-window {span([r[2] for r in rows], '{:.0f}')})")
    print(f"  memory above min-window {span([(r[b+3] - r[3]) / 1024 for r in rows], '{:.1f}')} MB (goal 40 MB)")
PY
