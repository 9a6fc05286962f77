#!/usr/bin/env bash
# Cold usage statistics against the bare parse, builds taken in turn.
#
#   TOLVEX_BENCH_LOG_TREE=/tmp/tree bench/local_usage_rounds.sh ROUNDS BENCH_BINARY...
#
# Each round runs every binary once, one after the other, each running
# StatisticsColdAgainstParse (five passes of the parse and the cold
# statistics in turn); prints each run's milliseconds, their ratio and the
# machine's load, then per binary the range and median of the ratio.
set -euo pipefail
rounds=$1
shift
declare -A ratios
counter() { grep -o "$1=[0-9.k]*" <<<"$2" | cut -d= -f2; }
for ((r = 1; r <= rounds; r++)); do
  for bin in "$@"; do
    line=$("$bin" --benchmark_filter='^StatisticsColdAgainstParse' 2>/dev/null | grep '^StatisticsColdAgainstParse')
    ratio=$(counter ratio "$line")
    printf '%-32s round %d: parse %6s ms  statistics %6s ms  ratio %s  load %s\n' "$bin" "$r" \
      "$(counter parse_ms "$line")" "$(counter statistics_ms "$line")" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
    ratios[$bin]+="$ratio "
  done
done
for bin in "$@"; do
  tr ' ' '\n' <<<"${ratios[$bin]}" | sed '/^$/d' | sort -n |
    awk -v bin="$bin" '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
      printf "%-32s ratio %s to %s, median %.3f (%d rounds)\n", bin, v[1], v[NR], m, NR}'
done
