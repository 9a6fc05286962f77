// The branch panel's listing on a repository with 300 local branches that
// each track a remote-tracking branch.
//
//   bench/make_git_bench_repo.sh /tmp/git-bench
//   bench/make_git_branches_repo.sh /tmp/git-bench
//   TOLVEX_BENCH_GIT_REPO=/tmp/git-bench build-release/bench/git_branches_bench
//
// Peer, whole process, same repository (bench/side_by_side.sh):
//   git for-each-ref --format=%(refname:short)%00%(objectname)%00%(committerdate:unix)%00%(upstream:short)%00%(upstream:track) refs/heads refs/remotes
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "git/commands_branch.h"

namespace git_branches_bench {
namespace {

using namespace tolvex;

void BM_ListBranches(benchmark::State& state) {
  const char* root = std::getenv("TOLVEX_BENCH_GIT_REPO");
  if (!root) {
    state.SkipWithError("set TOLVEX_BENCH_GIT_REPO (bench/make_git_bench_repo.sh, bench/make_git_branches_repo.sh)");
    return;
  }
  for (auto _ : state) {
    auto listing = git::commands_branch::list_git_branches(root, "bench");
    if (!listing) {
      state.SkipWithError(listing.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ListBranches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace git_branches_bench
