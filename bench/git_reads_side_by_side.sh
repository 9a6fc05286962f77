#!/usr/bin/env bash
# The clean status and the log beside git on the benchmark repository
# (bench/make_git_bench_repo.sh), in rounds that alternate ours and the peer
# (bench/alternate.py: a warm-up round, then ROUNDS rounds with the order
# flipped each round), so load changes hit both alike; each of our cases runs
# in its own git_reads_bench process, timed by the case itself, git is timed
# whole, and the ratios to git are taken round by round. With a second
# repository that has a commit-graph (and core.commitGraph on) the log is
# also timed there. BM_Log reads a HEAD already read, BM_LogNewHead the first
# read of each HEAD.
#   bench/git_reads_side_by_side.sh build-release /tmp/git-bench [/tmp/git-bench-graph]
set -euo pipefail
build="$1"; repo="$2"; graph="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
if [ -n "$graph" ] && [ ! -f "$graph/.git/objects/info/commit-graph" ] &&
  [ ! -f "$graph/.git/objects/info/commit-graphs/commit-graph-chain" ]; then
  echo "$graph has no commit-graph file: make it with bench/make_git_bench_repo.sh $graph --commit-graph" >&2
  exit 1
fi
rounds="${ROUNDS:-10}"
log_format='%H%x00%s%x00%an%x00%ct'
q() { printf '%q ' "$@"; }
ours() {  # repository, case
  q TOLVEX_BENCH_GIT_REPO="$1" "$build/bench/git_reads_bench" --benchmark_filter="^$2(/|\$)"
}
side() { python3 "$here/alternate.py" --rounds "$rounds" "$@"; }
side --title "clean status" --anchor "git status" \
  -b BM_StatusClean "$(ours "$repo" BM_StatusClean)" \
  -n "git status" "git -C $repo status --porcelain=v2 -uall"
side --title "log" --anchor "git log -40 + rev-list --count" \
  -b BM_Log "$(ours "$repo" BM_Log)" \
  -b BM_LogNewHead "$(ours "$repo" BM_LogNewHead)" \
  -n "git log -40 + rev-list --count" "git -C $repo log -40 --format=$log_format; git -C $repo rev-list --count HEAD"
if [ -n "$graph" ]; then
  side --title "log with a commit-graph" --anchor "git log -40" \
    -b BM_Log "$(ours "$graph" BM_Log)" \
    -b BM_LogNewHead "$(ours "$graph" BM_LogNewHead)" \
    -n "git log -40" "git -C $graph log -40 --format=$log_format" \
    -n "git log -40 + rev-list --count" \
    "git -C $graph log -40 --format=$log_format; git -C $graph rev-list --count HEAD"
fi
