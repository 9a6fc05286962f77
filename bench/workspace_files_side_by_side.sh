#!/usr/bin/env bash
# The workspace file tree and search beside git and rg on two real trees:
# a copy of /usr/include committed as a repository (.gitignore: "c++/",
# "*.tcc") and /usr/share. Single thread, warm cache.
#   bench/workspace_files_side_by_side.sh build-release
# Each comparison alternates by process (bench/alternate.py): a warm-up round,
# then RUNS rounds with the order flipped each round; the peers are timed
# whole (start to exit), each of our cases runs in its own
# workspace_files_bench process, timed by the case itself, and the ratios to
# the rg command are taken round by round.
set -euo pipefail
build="${1:-build-release}"
here="$(cd "$(dirname "$0")" && pwd)"
repo="${WS_BENCH_REPO:-/tmp/tolvex-include-repo}"
share="${WS_BENCH_SHARE:-/usr/share}"
if [ ! -d "$repo/.git" ]; then
  rm -rf "$repo"
  cp -r /usr/include "$repo"
  printf 'c++/\n*.tcc\n' > "$repo/.gitignore"
  git -C "$repo" init -q
  git -C "$repo" add -A
  git -C "$repo" -c user.name=bench -c user.email=bench@example.test commit -q -m tree
fi
runs="${RUNS:-5}"
bench="$build/bench/workspace_files_bench"
q() { printf '%q ' "$@"; }
ours() { q WS_BENCH_REPO="$repo" WS_BENCH_SHARE="$share" "$bench" --benchmark_filter="^$1(/|\$)"; }
side() { python3 "$here/alternate.py" -N --rounds "$runs" "$@"; }
side --title "file tree of the repository" --anchor "rg -j1 --files" \
  -b "uncapped scan" "$(ours uncapped_scan/repo)" \
  -b "search walk" "$(ours search_walk/repo)" \
  -b "warm listing" "$(ours warm_listing/repo)" \
  -n "git ls-files" "$(q git -C "$repo" ls-files)" \
  -n "rg -j1 --files" "$(q rg -j1 --files "$repo")"
side --title "search of the repository, literal" --anchor "rg -j1 literal" \
  -b search "$(ours search/repo_literal)" \
  -n "rg -j1 literal" "$(q rg -j1 --hidden --no-require-git -g '!.git' -n pthread_mutex_timedlock "$repo")"
side --title "search of the repository, caseless whole word" --anchor "rg -j1 -i -w" \
  -b search "$(ours search/repo_word_caseless)" \
  -n "rg -j1 -i -w" "$(q rg -j1 --hidden --no-require-git -g '!.git' -n -i -w pthread_mutex_timedlock "$repo")"
side --title "file tree of $share" --anchor "rg -j1 --files" \
  -b "uncapped scan" "$(ours uncapped_scan/share)" \
  -b "search walk" "$(ours search_walk/share)" \
  -b "warm listing" "$(ours warm_listing/share)" \
  -n "rg -j1 --files" "$(q rg -j1 --files "$share")"
# No peer: how many batches 200 saves of a watched file make.
echo "== ours alone"
WS_BENCH_REPO="$repo" WS_BENCH_SHARE="$share" "$bench" --benchmark_filter='^watcher_burst'
