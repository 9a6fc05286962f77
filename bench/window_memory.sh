#!/usr/bin/env bash
# Idle resident memory of tolvex's main process beside a minimal GTK +
# WebKitGTK window (bench/min_window.c), each read 8 s after its window maps,
# runs alternated; then where tolvex's pages lie (largest mappings).
#   xvfb-run -a dbus-run-session -- bench/window_memory.sh build-release/src/tolvex [RUNS]
# Goal: tolvex at most 15 MB above the minimal window.
# A third program, "floor", is the minimal window linked against every
# library tolvex links, with tolvex's menu bar and a page that asks the native
# side through a script message: what tolvex's window costs before any of
# tolvex's own code or data. The two minimal windows draw as the program does
# here (bench/window_env.sh); the order is turned round every run, after one
# untimed run of all three.
set -euo pipefail
ours="$(realpath "$1")"; runs="${2:-4}"
title="${TOLVEX_WINDOW_TITLE:-Vantiro Code}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/window_env.sh"
program_webkit_env "$ours"
echo "WebKit settings of every window: $(webkit_env_text)"
gtk_flags="$(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)"
gcc -O2 "$(dirname "$0")/min_window.c" -o "$work/min_window" $gtk_flags
libs=$(readelf -d "$ours" | sed -n 's/.*Shared library: \[\(.*\)\]/-l:\1/p' | grep -v -e 'ld-linux' -e 'libc\.so')
gcc -O2 "$(dirname "$0")/min_window.c" -o "$work/floor" $gtk_flags -Wl,--no-as-needed $libs
printf '#!/bin/sh\nexec "%s" --product\n' "$work/floor" > "$work/floor_product"; chmod +x "$work/floor_product"

# Starts a program with a home of its own, waits for its window, and after 8 s
# prints its resident kB (and, with MAP set, its largest mappings).
measure() {
  local bin="$1" name="$2" home pid rss
  local -a with=()
  # The anchors get the program's WebKit settings; the program makes its own.
  [ "$bin" = "$ours" ] || with=("${webkit_env[@]}")
  home="$(mktemp -d -p "$work")"; mkdir -p "$home/xdg"
  HOME="$home" XDG_DATA_HOME="$home/xdg" env "${with[@]}" "$bin" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 1 400); do
    xwininfo -name "$name" 2>/dev/null | grep -q IsViewable && break
    sleep 0.05
  done
  sleep 8
  rss=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
  if [ -n "${MAP:-}" ]; then
    awk '/^[0-9a-f]+-[0-9a-f]+ /{name=$6} /^Rss:/{r[name]+=$2} END{for(n in r) print r[n], n}' "/proc/$pid/smaps" |
      sort -rn | head -16 >&2 || true
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$rss"
}

total_min=0; total_floor=0; total_ours=0
# Run 0 is the warm-up, not counted; the order is turned round every run.
for i in $(seq 0 "$runs"); do
  if [ $((i % 2)) = 1 ]; then
    m=$(measure "$work/min_window" min-window); f=$(measure "$work/floor_product" min-window); o=$(measure "$ours" "$title")
  else
    o=$(measure "$ours" "$title"); f=$(measure "$work/floor_product" min-window); m=$(measure "$work/min_window" min-window)
  fi
  name="run $i"; [ "$i" = 0 ] && name="warm-up, not counted"
  echo "$name (load $(cut -d' ' -f1 /proc/loadavg)): min-window ${m} kB, floor ${f} kB, tolvex ${o} kB;" \
    "tolvex $(( (o - m) / 1024 )) MB above min-window, $(( (o - f) / 1024 )) MB above the floor"
  [ "$i" = 0 ] && continue
  total_min=$((total_min + m)); total_floor=$((total_floor + f)); total_ours=$((total_ours + o))
done
echo "mean over $runs runs: tolvex $(( (total_ours - total_min) / runs / 1024 )) MB above min-window," \
  "the floor $(( (total_floor - total_min) / runs / 1024 )) MB above it," \
  "tolvex $(( (total_ours - total_floor) / runs / 1024 )) MB above the floor"
echo "tolvex's largest mappings (kB):"
MAP=1 measure "$ours" "$title" >/dev/null
