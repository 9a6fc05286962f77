#!/usr/bin/env bash
# Cold usage statistics against the bare parse, builds taken in turn.
#
#   TOLVEX_BENCH_LOG_TREE=/tmp/tree bench/local_usage_rounds.sh ROUNDS BENCH_BINARY...
#
# Each round runs every binary once, one after the other, each pairing
# ParseEveryLine with StatisticsCold in the same process; prints each run's
# milliseconds and their ratio, the machine's load, then per binary the
# range and median of the ratio.
set -euo pipefail
rounds=$1
shift
declare -A ratios
for ((r = 1; r <= rounds; r++)); do
  for bin in "$@"; do
    out=$("$bin" --benchmark_filter='^(ParseEveryLine|StatisticsCold)$|^(ParseEveryLine|StatisticsCold)/' 2>/dev/null)
    parse=$(awk '/^ParseEveryLine/ {print $2}' <<<"$out")
    stats=$(awk '/^StatisticsCold/ {print $2}' <<<"$out")
    cpu_parse=$(grep -o 'cpu_ms=[0-9.k]*' <<<"$(grep ^ParseEveryLine <<<"$out")" | cut -d= -f2)
    cpu_stats=$(grep -o 'cpu_ms=[0-9.k]*' <<<"$(grep ^StatisticsCold <<<"$out")" | cut -d= -f2)
    ratio=$(awk -v a="$stats" -v b="$parse" 'BEGIN {printf "%.2f", a / b}')
    load=$(cut -d' ' -f1 /proc/loadavg)
    printf '%-40s round %d: parse %6s ms  statistics %6s ms  ratio %s  cpu %s/%s ms  load %s\n' \
      "$bin" "$r" "$parse" "$stats" "$ratio" "$cpu_stats" "$cpu_parse" "$load"
    ratios[$bin]+="$ratio "
  done
done
for bin in "$@"; do
  tr ' ' '\n' <<<"${ratios[$bin]}" | sed '/^$/d' | sort -n |
    awk -v bin="$bin" '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
      printf "%-40s ratio %s to %s, median %.2f (%d rounds)\n", bin, v[1], v[NR], m, NR}'
done
