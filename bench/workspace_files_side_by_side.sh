#!/usr/bin/env bash
# The workspace file tree and search beside git and rg on two real trees:
# a copy of /usr/include committed as a repository (.gitignore: "c++/",
# "*.tcc") and /usr/share. Single thread, warm cache.
#   bench/workspace_files_side_by_side.sh build-release
set -euo pipefail
build="${1:-build-release}"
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
peer() { hyperfine --warmup 1 --runs "$runs" -N "$@"; }
echo "== peers on the repository"
peer -n "git ls-files" "git -C $repo ls-files"
peer -n "rg -j1 --files" "rg -j1 --files $repo"
peer -n "rg -j1 literal" "rg -j1 --hidden --no-require-git -g !.git -n pthread_mutex_timedlock $repo"
peer -n "rg -j1 -i -w" "rg -j1 --hidden --no-require-git -g !.git -n -i -w pthread_mutex_timedlock $repo"
echo "== peers on $share"
peer -n "rg -j1 --files share" "rg -j1 --files $share"
echo "== ours"
WS_BENCH_REPO="$repo" WS_BENCH_SHARE="$share" "$build/bench/workspace_files_bench"
