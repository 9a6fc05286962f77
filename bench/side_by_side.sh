#!/usr/bin/env bash
# Times a tolvex command against a peer command, whole process, several runs:
#   bench/side_by_side.sh 'build/bench/core_bench --benchmark_filter=Line' 'seq 1 200000'
# Uses hyperfine (installed by scripts/deps.sh).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 'TOLVEX COMMAND' 'PEER COMMAND' [hyperfine options]" >&2
  exit 2
fi
ours="$1"; peer="$2"; shift 2
exec hyperfine --warmup 1 --runs "${RUNS:-5}" "$@" -n tolvex "$ours" -n peer "$peer"
