#!/usr/bin/env bash
# The relationship scan beside ripgrep reading every file of the same tree
# (single thread, warm cache), on /usr/include and on a tree of two copies of
# it (twice the files):
#   bench/relationship_scan_bench.sh build-release
# Goals: at most 8 times ripgrep's time; twice the files at most 2.5 times the
# time; peak memory at most twice the texts read plus 128 MiB (the texts read
# are what `du -sb` gives for the tree).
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
here="$(cd "$(dirname "$0")" && pwd)"
bench="$build/bench/relationship_scan_bench"
echo "== files and bytes"
for t in "$tree" "$twice"; do
  echo "$t: $(find "$t" -type f | wc -l) files, $(du -sb "$t" | cut -f1) bytes"
done
# The artifacts of a run are removed before the next one, outside the timing:
# taking the store apart is not part of the scan.
store="${TMPDIR:-/tmp}/tolvex-relationship-scan-bench"
echo "== $tree, maxFiles 30000"
"$here/side_by_side.sh" "RS_BENCH_KEEP=1 RS_BENCH_ROOT=$tree $bench --benchmark_filter=scan/30000" "rg -j1 -c '' $tree" \
  -i --prepare "rm -rf $store"
echo "== $twice, maxFiles 60000"
"$here/side_by_side.sh" "RS_BENCH_KEEP=1 RS_BENCH_ROOT=$twice $bench --benchmark_filter=scan/60000" "rg -j1 -c '' $twice" \
  -i --prepare "rm -rf $store"
rm -rf "$store"
echo "== counters"
RS_BENCH_ROOT="$tree" "$bench" --benchmark_filter=scan/30000
RS_BENCH_ROOT="$twice" "$bench" --benchmark_filter=scan/60000
