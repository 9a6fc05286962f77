#!/usr/bin/env bash
# Adds 300 local branches, each tracking its own remote-tracking branch of
# "origin", to a repository made by make_git_bench_repo.sh:
#   bench/make_git_bench_repo.sh /tmp/git-bench
#   bench/make_git_branches_repo.sh /tmp/git-bench
# Local tips and their upstreams sit on different commits of the history, so
# every ahead/behind count walks.
set -euo pipefail
cd "$1"
git remote add origin https://example.test/bench.git 2>/dev/null || true
mapfile -t commits < <(git rev-list --max-count=1200 HEAD)
{
  for i in $(seq 0 299); do
    echo "create refs/heads/b$i ${commits[$((i * 4))]}"
    echo "create refs/remotes/origin/b$i ${commits[$((i * 4 + 2))]}"
  done
} | git update-ref --stdin
for i in $(seq 0 299); do
  git config "branch.b$i.remote" origin
  git config "branch.b$i.merge" "refs/heads/b$i"
done
echo "$(git for-each-ref refs/heads | wc -l) local branches, $(git for-each-ref refs/remotes | wc -l) remote-tracking"
