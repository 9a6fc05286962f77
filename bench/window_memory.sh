#!/usr/bin/env bash
# Idle resident memory of tolvex's main process beside a minimal GTK +
# WebKitGTK window (bench/min_window.c), each read 8 s after its window maps,
# runs alternated; then where tolvex's pages lie (largest mappings).
#   xvfb-run -a dbus-run-session -- bench/window_memory.sh build-release/src/tolvex [RUNS]
# Goal: tolvex at most 15 MB above the minimal window.
set -euo pipefail
ours="$(realpath "$1")"; runs="${2:-4}"
title="${TOLVEX_WINDOW_TITLE:-Vantiro Code}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
gcc -O2 "$(dirname "$0")/min_window.c" -o "$work/min_window" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# Starts a program with a home of its own, waits for its window, and after 8 s
# prints its resident kB (and, with MAP set, its largest mappings).
measure() {
  local bin="$1" name="$2" home pid rss
  home="$(mktemp -d -p "$work")"; mkdir -p "$home/xdg"
  HOME="$home" XDG_DATA_HOME="$home/xdg" "$bin" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 1 400); do
    xwininfo -name "$name" 2>/dev/null | grep -q IsViewable && break
    sleep 0.05
  done
  sleep 8
  rss=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
  if [ -n "${MAP:-}" ]; then
    awk '/^[0-9a-f]+-[0-9a-f]+ /{name=$6} /^Rss:/{r[name]+=$2} END{for(n in r) print r[n], n}' "/proc/$pid/smaps" |
      sort -rn | head -16 >&2
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$rss"
}

total_min=0; total_ours=0
for i in $(seq 1 "$runs"); do
  m=$(measure "$work/min_window" min-window); o=$(measure "$ours" "$title")
  echo "run $i: min-window ${m} kB, tolvex ${o} kB, difference $(( (o - m) / 1024 )) MB"
  total_min=$((total_min + m)); total_ours=$((total_ours + o))
done
echo "mean difference $(( (total_ours - total_min) / runs / 1024 )) MB over $runs runs"
echo "tolvex's largest mappings (kB):"
MAP=1 measure "$ours" "$title" >/dev/null
