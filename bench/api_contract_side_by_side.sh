#!/usr/bin/env bash
# The API contract extractor beside rg on real trees, single thread, warm
# cache: rg counts the lines that hold any route pattern of the adapters
# (case-insensitive, fixed strings); ours reads every file and builds the graph.
#   bench/api_contract_side_by_side.sh build-release
set -euo pipefail
build="${1:-build-release}"
trees="${API_BENCH_TREES:-/usr/include:/usr/lib/python3/dist-packages}"
patterns="$(mktemp)"
trap 'rm -f "$patterns"' EXIT
API_BENCH_PATTERNS="$patterns" "$build/bench/api_contract_bench" --benchmark_filter=RoutePatterns >/dev/null
dirs="${trees//:/ }"
# One warm run of each, so the page cache holds both trees.
rg -j1 -F -i -c -f "$patterns" $dirs >/dev/null || true
"$(dirname "$0")/side_by_side.sh" \
  "API_BENCH_TREES=$trees $build/bench/api_contract_bench --benchmark_filter=Tree" \
  "rg -j1 -F -i -c -f $patterns $dirs" -i
API_BENCH_TREES="$trees" "$build/bench/api_contract_bench" --benchmark_filter='Tree|JavaScaling' --benchmark_repetitions=3
