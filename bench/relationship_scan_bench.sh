#!/usr/bin/env bash
# The relationship scan beside ripgrep reading every file of the same tree
# (warm cache), on /usr/include and on a tree of two copies of it (twice the
# files). ripgrep only reads and counts; the scan also writes a store of
# artifacts several hundred MiB large, so the stages that read (the walk,
# relations, API contracts, impact, context pack: `scan_alone`) are what is
# set beside it, and the write is given apart: the whole scan less those
# stages, timed in the same rounds.
#   bench/relationship_scan_bench.sh build-release
# Goals: the whole scan with its write at most 6 times ripgrep's time (the
# stages alone at most 8 times); twice the files at most
# 2.5 times the time; peak memory at most twice the texts read plus 128 MiB
# (the texts read are what `du -sb` gives for the tree).
# Each process is timed whole, in rounds that alternate (bench/alternate.py):
# a warm-up round of the three, then RUNS rounds with the order flipped each
# round; the ratios to rg and the write's seconds are taken round by round and
# only rounds in which no run failed count. RS_BENCH_COPIES=1 leaves out the
# tree of two copies (and its copy).
set -euo pipefail
build="${1:-build-release}"
here="$(cd "$(dirname "$0")" && pwd)"
tree="${RS_BENCH_TREE:-/usr/include}"
twice="${RS_BENCH_TWICE:-/tmp/tolvex-include-twice}"
roots=("$tree 30000")
if [ "${RS_BENCH_COPIES:-2}" != 1 ]; then
  if [ ! -d "$twice/b" ]; then
    rm -rf "$twice"
    mkdir -p "$twice"
    cp -r "$tree" "$twice/a"
    cp -r "$tree" "$twice/b"
  fi
  roots+=("$twice 60000")
fi
bench="$build/bench/relationship_scan_bench"
echo "== files and bytes"
for pair in "${roots[@]}"; do
  t="${pair% *}"
  echo "$t: $(find "$t" -type f | wc -l) files, $(du -sb "$t" | cut -f1) bytes"
done
# The artifacts of a run are removed before the next one, outside the timing:
# taking the store apart is not part of the scan.
store="${TMPDIR:-/tmp}/tolvex-relationship-scan-bench"
results="$(mktemp)"; trap 'rm -f "$results"; rm -rf "$store"' EXIT
for pair in "${roots[@]}"; do
  root="${pair% *}"; max="${pair##* }"
  python3 "$here/alternate.py" --title "$root, maxFiles $max" --rounds "${RUNS:-5}" -i --anchor rg \
    --prepare "rm -rf $store" --json "$results" \
    -n stages "RS_BENCH_ROOT=$root $bench --benchmark_filter=scan_alone/$max" \
    -n whole "RS_BENCH_KEEP=1 RS_BENCH_ROOT=$root $bench --benchmark_filter=^scan/$max" \
    -n rg "rg -j1 -c '' $root"
  python3 - "$results" <<'PY'
import json, statistics, sys
report = json.load(open(sys.argv[1]))
rounds = [r for r in report["rounds"] if not r["warmup"] and not r["lost"]]
if not rounds:
    sys.exit("no round without a failed run: no figures")
wall = lambda name: [r["runs"][name]["wall"] for r in rounds]
ratios = lambda name: [r["ratios"][name] for r in rounds]
write = [r["runs"]["whole"]["wall"] - r["runs"]["stages"]["wall"] for r in rounds]
loads = [r["load"] for r in rounds]
span = lambda v, unit="": f"{min(v):.2f}–{max(v):.2f}{unit}, median {statistics.median(v):.2f}{unit}"
print(f"stages {span(wall('stages'), ' s')}: {span(ratios('stages'))} times rg "
      f"({span(wall('rg'), ' s')}) (goal 8)")
print(f"whole scan {span(wall('whole'), ' s')}: {span(ratios('whole'))} times rg with the write (goal 6); "
      f"the write {span(write, ' s')} (whole less stages, same round)")
print(f"{len(rounds)} rounds, load {min(loads):.1f}–{max(loads):.1f}")
PY
done
echo "== counters"
for pair in "${roots[@]}"; do
  RS_BENCH_ROOT="${pair% *}" "$bench" --benchmark_filter="/${pair##* }"
done
