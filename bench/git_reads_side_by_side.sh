#!/usr/bin/env bash
# The clean status and the log beside git on the benchmark repository
# (bench/make_git_bench_repo.sh), rounds of ours then the peer, so load
# changes hit both alike; with a second repository that has a commit-graph
# (and core.commitGraph on) the log is also timed there. BM_Log reads a HEAD
# already read, BM_LogNewHead the first read of each HEAD.
#   bench/git_reads_side_by_side.sh build-release /tmp/git-bench [/tmp/git-bench-graph]
set -euo pipefail
build="$1"; repo="$2"; graph="${3:-}"
if [ -n "$graph" ] && [ ! -f "$graph/.git/objects/info/commit-graph" ] &&
  [ ! -f "$graph/.git/objects/info/commit-graphs/commit-graph-chain" ]; then
  echo "$graph has no commit-graph file: make it with bench/make_git_bench_repo.sh $graph --commit-graph" >&2
  exit 1
fi
rounds="${ROUNDS:-3}"
runs="${RUNS:-20}"
log_format='%H%x00%s%x00%an%x00%ct'
ours() {
  TOLVEX_BENCH_GIT_REPO="$1" "$build/bench/git_reads_bench" --benchmark_filter="$2" 2>/dev/null | grep '^BM_'
}
peer() {
  hyperfine --warmup 2 --runs "$runs" --style basic -n "$1" "$2" 2>/dev/null | grep -E 'Time|±' | head -1 |
    sed "s|^|  $1: |"
}
for round in $(seq 1 "$rounds"); do
  echo "== round $round (load $(cut -d' ' -f1 /proc/loadavg))"
  ours "$repo" 'BM_StatusClean/'
  peer "git status" "git -C $repo status --porcelain=v2 -uall"
  ours "$repo" 'BM_Log/'
  ours "$repo" 'BM_LogNewHead'
  peer "git log -40 + rev-list --count" "git -C $repo log -40 --format=$log_format; git -C $repo rev-list --count HEAD"
  if [ -n "$graph" ]; then
    ours "$graph" 'BM_Log/'
    ours "$graph" 'BM_LogNewHead'
    peer "git log -40 (commit-graph)" "git -C $graph log -40 --format=$log_format"
    peer "git log -40 + rev-list --count (commit-graph)" \
      "git -C $graph log -40 --format=$log_format; git -C $graph rev-list --count HEAD"
  fi
done
