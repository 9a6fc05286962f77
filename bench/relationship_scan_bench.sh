#!/usr/bin/env bash
# The relationship scan beside ripgrep reading every file of the same tree
# (warm cache), on /usr/include and on a tree of two copies of it (twice the
# files). ripgrep only reads and counts; the scan also writes a store of
# artifacts several hundred MiB large, so the stages that read (the walk,
# relations, API contracts, impact, context pack: `scan_alone`) are what is
# set beside it, and the write is given apart: the whole scan less those
# stages, timed in the same rounds.
#   bench/relationship_scan_bench.sh build-release
# Goals: the stages at most 8 times ripgrep's time; twice the files at most
# 2.5 times the time; peak memory at most twice the texts read plus 128 MiB
# (the texts read are what `du -sb` gives for the tree).
set -euo pipefail
build="${1:-build-release}"
tree="${RS_BENCH_TREE:-/usr/include}"
twice="${RS_BENCH_TWICE:-/tmp/tolvex-include-twice}"
if [ ! -d "$twice/b" ]; then
  rm -rf "$twice"
  mkdir -p "$twice"
  cp -r "$tree" "$twice/a"
  cp -r "$tree" "$twice/b"
fi
bench="$build/bench/relationship_scan_bench"
echo "== files and bytes"
for t in "$tree" "$twice"; do
  echo "$t: $(find "$t" -type f | wc -l) files, $(du -sb "$t" | cut -f1) bytes"
done
# The artifacts of a run are removed before the next one, outside the timing:
# taking the store apart is not part of the scan.
store="${TMPDIR:-/tmp}/tolvex-relationship-scan-bench"
results="$(mktemp)"; trap 'rm -f "$results"; rm -rf "$store"' EXIT
for pair in "$tree 30000" "$twice 60000"; do
  root="${pair% *}"; max="${pair##* }"
  echo "== $root, maxFiles $max"
  hyperfine --warmup 1 --runs "${RUNS:-5}" -i --prepare "rm -rf $store" --export-json "$results" \
    -n stages "RS_BENCH_ROOT=$root $bench --benchmark_filter=scan_alone/$max" \
    -n whole "RS_BENCH_KEEP=1 RS_BENCH_ROOT=$root $bench --benchmark_filter=^scan/$max" \
    -n rg "rg -j1 -c '' $root"
  python3 - "$results" <<'PY'
import json, statistics, sys
runs = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
med = {k: statistics.median(v) for k, v in runs.items()}
span = lambda v: f"{min(v):.2f}–{max(v):.2f} s, median {statistics.median(v):.2f}"
print(f"stages {span(runs['stages'])}: {med['stages'] / med['rg']:.2f} times rg's {med['rg']:.2f} s (goal 8)")
print(f"whole scan {span(runs['whole'])}: the write about {med['whole'] - med['stages']:.2f} s "
      f"({med['whole'] / med['rg']:.2f} times rg with it)")
PY
done
echo "== counters"
RS_BENCH_ROOT="$tree" "$bench" --benchmark_filter=/30000
RS_BENCH_ROOT="$twice" "$bench" --benchmark_filter=/60000
