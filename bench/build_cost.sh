#!/usr/bin/env bash
# What a cold build of the sanitizer configuration costs: a fresh build folder,
# ccache off, everything the test script builds. Prints wall time, CPU seconds
# (user+sys of every process of the build) and CPU seconds per thousand lines of
# src/ and tests/, the figure to compare across changes (on a busy machine the
# wall time says little, the CPU seconds still hold).
#
#   bench/build_cost.sh               -j2 and -j$(nproc)
#   bench/build_cost.sh -j 2          one run with 2 jobs
#   bench/build_cost.sh --source DIR  measure another checkout (e.g. an older commit)
#   bench/build_cost.sh --keep        keep the build folder (its .ninja_log has per-file times)
set -euo pipefail

source "$(dirname "$0")/../scripts/env.sh"
SOURCE="$ROOT"
JOB_COUNTS=()
KEEP=0
while (($#)); do
  case "$1" in
    -j) JOB_COUNTS+=("$2"); shift 2 ;;
    -j*) JOB_COUNTS+=("${1#-j}"); shift ;;
    --source) SOURCE="$(cd "$2" && pwd)"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "build_cost: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#JOB_COUNTS[@]})) || JOB_COUNTS=(2 "$(nproc)")

export CCACHE_DISABLE=1
lines=$(find "$SOURCE/src" "$SOURCE/tests" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 cat | wc -l)

for jobs in "${JOB_COUNTS[@]}"; do
  build="$(mktemp -d "${TMPDIR:-/tmp}/tolvex-build-cost.XXXXXX")"
  cmake -S "$SOURCE" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Asan >/dev/null
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # The time keyword counts the user and sys time of every waited-for child.
  TIMEFORMAT='%R %U %S'
  { time ninja -C "$build" -j "$jobs" >"$build/build.log" 2>&1 ; } 2>"$build/time.txt" || {
    echo "build_cost: build failed, see $build/build.log" >&2
    exit 1
  }
  read -r wall user sys <"$build/time.txt"
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  steps=$(grep -c '^[^#]' "$build/.ninja_log" || true)
  awk -v j="$jobs" -v w="$wall" -v u="$user" -v s="$sys" -v l="$lines" -v n="$steps" \
      -v lb="$load_before" -v la="$load_after" 'BEGIN {
    cpu = u + s
    printf "jobs %d: wall %dm%02ds (%.0f s), CPU %.0f s (user %.0f + sys %.0f), %.1f CPU s per kLOC (%d lines), %d steps, load %s -> %s\n",
           j, int(w / 60), int(w) % 60, w, cpu, u, s, cpu / (l / 1000), l, n, lb, la
  }'
  if ((KEEP)); then echo "build folder kept: $build"; else rm -rf "$build"; fi
done
