#!/usr/bin/env bash
# Builds the repository the git read benchmark runs on:
#   bench/make_git_bench_repo.sh /tmp/git-bench [--commit-graph]
# /usr/include copied and committed, then a long history from
# git_bench_history.py imported with `git fast-import`. No commit-graph unless
# asked for; asked for, the file is written with core.commitGraph on (git
# 2.39 only warns and writes nothing while it is off) and the script fails
# when it is missing, so no figure "with a commit-graph" runs without one.
set -euo pipefail
dest="$1"; shift || true
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$dest"
mkdir -p "$dest"
cd "$dest"
git init -q -b main .
git config user.name "Bench Author"
git config user.email bench@example.test
git config core.commitGraph false
git config gc.auto 0
cp -r /usr/include/. tree/
git add -A
git commit -q -m "the include tree"
python3 "$here/git_bench_history.py" --commits "${COMMITS:-31500}" --files 1000 --from main | git fast-import --quiet --done
git checkout -q -f main
git branch -q -D bench-side 2>/dev/null || true
# Record the stat data of files written in the checkout's last second, as
# the first `git status` in a new checkout would.
git update-index -q --refresh
if [ "${1:-}" = "--commit-graph" ]; then
  git config core.commitGraph true
  git commit-graph write --reachable
  if [ ! -f .git/objects/info/commit-graph ] && [ ! -f .git/objects/info/commit-graphs/commit-graph-chain ]; then
    echo "no commit-graph was written in $dest" >&2
    exit 1
  fi
fi
echo "$(git ls-files | wc -l) files, $(git rev-list --count HEAD) commits"
