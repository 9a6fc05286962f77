#!/usr/bin/env bash
# Times a tolvex command against a peer command, whole process, in rounds
# that alternate (bench/alternate.py: one warm-up round, then RUNS rounds with
# the order flipped each round, ratios to the peer taken round by round):
#   bench/side_by_side.sh 'build/bench/core_bench --benchmark_filter=Line' 'seq 1 200000'
# Further options go to bench/alternate.py (--json FILE, -N, --prepare CMD, -i).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 'TOLVEX COMMAND' 'PEER COMMAND' [bench/alternate.py options]" >&2
  exit 2
fi
ours="$1"; peer="$2"; shift 2
exec python3 "$(dirname "$0")/alternate.py" --rounds "${RUNS:-5}" --anchor peer "$@" -n tolvex "$ours" -n peer "$peer"
