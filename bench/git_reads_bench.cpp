// The git panel's reads on a large repository.
//
//   bench/make_git_bench_repo.sh /tmp/git-bench
//   TOLVEX_BENCH_GIT_REPO=/tmp/git-bench build-release/bench/git_reads_bench
//
// Peers, whole process, same repository (bench/side_by_side.sh):
//   status clean:  git status --porcelain=v2 -uall
//   status dirty:  git status --porcelain=v2 -uall; git diff --numstat HEAD
//   diffs:         git diff HEAD
//   log:           git rev-list --count HEAD; git log -40 --format=%H%x00%s%x00%an%x00%ct
//   log of a new HEAD: the same (with a commit-graph, `git log -40` alone)
//   rule files:    (none) the check of every ignore and attribute file a
//                  dirty status reads, alone, on the dirty tree
//   history page:  git log --topo-order --date-order --format=%H%x00%s%x00%B%x00%an%x00%ae%x00%ct%x00%P%x00%D
// The dirty benchmarks modify 100 tracked files and add 20 untracked ones,
// and put the tree back afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "git/read_guard.h"
#include "git/reads.h"
#include "git_utils/repository.h"
#include "git_utils/rule_files.h"
#include "utils/git_path.h"

namespace git_reads_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;

std::string bench_repo() {
  const char* root = std::getenv("TOLVEX_BENCH_GIT_REPO");
  return root ? root : "";
}

std::string git(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), utils::resolve_git_binary().value().string());
  auto out = process::run({.argv = std::move(args), .cwd = root});
  return out ? out->stdout_text : std::string();
}

// 100 modified tracked files and 20 untracked ones while alive.
struct DirtyTree {
  std::string root;
  explicit DirtyTree(std::string r) : root(std::move(r)) {
    int changed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / "tree")) {
      if (changed == 100) break;
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      std::ofstream(entry.path(), std::ios::app) << "/* bench change */\n";
      ++changed;
    }
    for (int i = 0; i < 20; ++i) {
      std::ofstream(fs::path(root) / ("untracked_" + std::to_string(i) + ".txt")) << "new line\nanother\n";
    }
  }
  ~DirtyTree() {
    git(root, {"checkout", "-q", "--", "."});
    git(root, {"clean", "-q", "-f"});
  }
};

template <class F>
void run_read(benchmark::State& state, F read) {
  auto root = bench_repo();
  if (root.empty()) {
    state.SkipWithError("set TOLVEX_BENCH_GIT_REPO (bench/make_git_bench_repo.sh)");
    return;
  }
  for (auto _ : state) {
    auto result = read(root);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}

void BM_StatusClean(benchmark::State& state) { run_read(state, [](const std::string& r) { return git::read_git_status(r); }); }

void BM_StatusDirty(benchmark::State& state) {
  DirtyTree dirty(bench_repo());
  run_read(state, [](const std::string& r) { return git::read_git_status(r); });
}

void BM_WorkingTreeDiffs(benchmark::State& state) {
  DirtyTree dirty(bench_repo());
  run_read(state, [](const std::string& r) { return git::read_working_tree_diffs(r); });
}

// What the dirty status and the diffs spend on finding ignore and attribute
// files that are links or no regular files before libgit2 reads them.
void BM_RuleFileCheck(benchmark::State& state) {
  DirtyTree dirty(bench_repo());
  run_read(state, [](const std::string& r) -> Status {
    auto repository = TRY(git_utils::open_repository_no_search(r));
    return git_utils::refuse_unreadable_rule_files(repository.get());
  });
}

void BM_Log(benchmark::State& state) {
  run_read(state, [](const std::string& r) { return git::read_git_log(r, 40); });
}

void BM_HistoryPage(benchmark::State& state) {
  run_read(state, [](const std::string& r) { return git::read_commit_history(r, {.limit = 100}); });
}

// The first read of each HEAD (the log of a HEAD is kept once read): HEAD is
// detached at a different one of the newest commits before each read, and
// put back on main at the end.
void BM_LogNewHead(benchmark::State& state) {
  auto root = bench_repo();
  if (root.empty()) {
    state.SkipWithError("set TOLVEX_BENCH_GIT_REPO (bench/make_git_bench_repo.sh)");
    return;
  }
  std::vector<std::string> heads;
  std::istringstream listed(git(root, {"rev-list", "--max-count=1000", "main"}));
  for (std::string line; std::getline(listed, line);) heads.push_back(line);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == heads.size()) next = 0;
    git(root, {"update-ref", "--no-deref", "HEAD", heads[next++]});
    state.ResumeTiming();
    auto result = git::read_git_log(root, 40);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  git(root, {"symbolic-ref", "HEAD", "refs/heads/main"});
}

// What guarding a read adds to the git run behind it: the same `git diff
// --numstat` (the changes panel's count) on the clean tree, guarded (its
// config listed, the index copied aside and removed again) and as git runs it
// plain, timed by the clock (git does the work, in its own process). Run
// with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true so load hits both alike.
void diff_numstat(benchmark::State& state, bool guarded) {
  auto root = bench_repo();
  if (root.empty()) {
    state.SkipWithError("set TOLVEX_BENCH_GIT_REPO (bench/make_git_bench_repo.sh)");
    return;
  }
  const auto program = utils::resolve_git_binary().value().string();
  for (auto _ : state) {
    process::RunOptions run{.argv = {program, "diff", "--numstat", "--no-ext-diff", "--no-textconv"}, .cwd = root};
    git::GuardedRead held;
    if (guarded) {
      auto prepared = git::guard_repository_read(run);
      if (!prepared) {
        state.SkipWithError(prepared.error().c_str());
        return;
      }
      held = std::move(*prepared);
    }
    auto out = process::run(std::move(run));
    if (!out || !out->status.success()) {
      state.SkipWithError("git diff failed");
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
void BM_DiffGuarded(benchmark::State& state) { diff_numstat(state, true); }
void BM_DiffPlain(benchmark::State& state) { diff_numstat(state, false); }

BENCHMARK(BM_StatusClean)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StatusDirty)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WorkingTreeDiffs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RuleFileCheck)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Log)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LogNewHead)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HistoryPage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DiffGuarded)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_DiffPlain)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

}  // namespace
}  // namespace git_reads_bench
