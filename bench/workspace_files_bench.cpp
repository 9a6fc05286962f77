// The workspace file tree and text search on real trees, single thread, warm
// cache; bench/workspace_files_side_by_side.sh runs the peers beside them.
//
//   WS_BENCH_REPO=/tmp/include-repo WS_BENCH_SHARE=/usr/share build-release/bench/workspace_files_bench
//
// WS_BENCH_REPO is a copy of /usr/include committed as a git repository with
// a .gitignore of "c++/" and "*.tcc"; WS_BENCH_SHARE a large folder without
// a repository. Missing variables skip their benchmarks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "event_sink/event_sink.h"
#include "ignore_walk/walker.h"
#include "workspace_files/external_changes.h"
#include "workspace_files/search.h"
#include "workspace_files/workspace_listing.h"

namespace workspace_files_bench {
namespace {

using namespace tolvex;
using namespace tolvex::workspace_files;

// Null when the variable is unset; each benchmark below turns that into a skip with an error, so a
// missing tree never reaches the code being timed.
const char* tree(const char* variable) { return std::getenv(variable); }

// The uncapped scan: the first scan's walk with limits no workspace reaches.
void uncapped_scan(benchmark::State& state, const char* variable) {
  const char* root = tree(variable);
  if (!root) return state.SkipWithError("set the tree's variable");
  std::size_t files = 0;
  for (auto _ : state) {
    // The time budget of 600,000 ms is ten minutes. The three limits stand far above what a real
    // tree needs, so the time measured is that of a full scan and not of one cut short.
    auto scan = scan_workspace_files(root, ScanLimits{.max_entries = 10'000'000,
                                                      .max_counted = 100'000'000,
                                                      .time_budget_ms = 600'000});
    files = scan.response.files.size();
    benchmark::DoNotOptimize(scan);
  }
  state.counters["files"] = static_cast<double>(files);
}

// The search walk alone: what `rg --files` does.
void search_walk(benchmark::State& state, const char* variable) {
  const char* root = tree(variable);
  if (!root) return state.SkipWithError("set the tree's variable");
  std::size_t files = 0;
  for (auto _ : state) {
    // Reset on every pass, so the counter reports the files of one walk and not the sum over the
    // iterations.
    files = 0;
    ignore_walk::WalkOptions options{.root = root};
    // Turns away only a directory named .git. A regular file of that name passes this test and is
    // counted.
    options.keep = [](const ignore_walk::WalkEntry& e) {
      return !(e.kind == ignore_walk::EntryKind::Directory && e.name == ".git");
    };
    ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
      // The comparison adds 1 for a regular file and 0 for any other kind, so directories are
      // walked but not counted.
      files += e.kind == ignore_walk::EntryKind::File;
      return ignore_walk::WalkStep::Continue;
    });
  }
  state.counters["files"] = static_cast<double>(files);
}

void warm_listing(benchmark::State& state, const char* variable) {
  const char* root = tree(variable);
  if (!root) return state.SkipWithError("set the tree's variable");
  // Runs before the timed loop with the flag set to true, so the cost of filling the cache stays
  // out of the result. The timed calls pass false and are expected to be answered from that cache.
  list_workspace_files_inner_with_refresh(root, kInitialListingLimit, true);
  std::string cache_state;
  for (auto _ : state) {
    auto listing = list_workspace_files_inner_with_refresh(root, kInitialListingLimit, false);
    cache_state = listing.listing_budget->cache_state == backend_budget::ScanCacheState::Hit ? "hit" : "not hit";
    benchmark::DoNotOptimize(listing);
  }
  // Holds the answer of the last iteration. Anything but a hit reports an error, since the time
  // would then belong to a scan and not to the cache.
  if (cache_state != "hit") state.SkipWithError("the warm listing did not answer hit");
}

void search(benchmark::State& state, const char* variable, WorkspaceTextSearchOptions options) {
  const char* root = tree(variable);
  if (!root) return state.SkipWithError("set the tree's variable");
  std::uint64_t matches = 0;
  for (auto _ : state) {
    auto found = search_workspace_text_inner(root, "pthread_mutex_timedlock", options);
    // A failed search counts as 0 matches and the loop goes on, so a "matches" counter of 0 can
    // mean a failure as well as an absent word.
    matches = found ? found->match_count : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = static_cast<double>(matches);
}

// Stands in for the page: counts the batches it is handed and keeps the newest payload. Every
// access takes the mutex, so emit may run on a different thread from the one reading the totals.
class CountingEmitter final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    ++batches_;
    last_ = std::string(payload);
    return {};
  }
  std::size_t batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  // Returns a copy made under the lock; a reference would let the caller read the string while
  // emit replaces it.
  std::string last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t batches_ = 0;
  std::string last_;
};

// 200 saves of the active file: how many batches reach the page, and whether
// the last carries the final size.
void watcher_burst(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "tolvex-watch-bench";
  std::filesystem::create_directories(dir);
  auto file = dir / "active.txt";
  for (auto _ : state) {
    // A new emitter for each pass starts the batch count at zero. It is declared outside the inner
    // block because it is read after the monitors are gone.
    auto emitter = std::make_shared<CountingEmitter>();
    {
      ExternalChangeMonitors monitors(std::make_shared<DebouncedExternalChangeEmitter>(emitter));
      { std::ofstream(file) << "start"; }
      (void)monitors.configure("w", dir.string(), "active.txt", true);
      auto start = std::chrono::steady_clock::now();
      // Each temporary stream truncates the file, writes and closes it before the next pass. The
      // first save leaves 1 byte and the last, with i at 199, leaves 200, which is the size looked
      // for below.
      for (int i = 0; i < 200; ++i) std::ofstream(file) << std::string(static_cast<std::size_t>(i + 1), 'x');
      // Covers the 200 writes alone. The benchmark's own time also includes the setup and the 300
      // ms of settling, so the two are not comparable.
      state.counters["burst_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // Two batch periods after the burst, everything has been flushed.
      auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < settle) std::this_thread::yield();
    }
    state.counters["batches"] = static_cast<double>(emitter->batches());
    // The comma ends the number, so a size of 2000 does not match. It also means the payload must
    // have another field after the size.
    state.counters["last_has_final_size"] = emitter->last().find("\"size\":200,") != std::string::npos ? 1 : 0;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK_CAPTURE(uncapped_scan, repo, "WS_BENCH_REPO")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(uncapped_scan, share, "WS_BENCH_SHARE")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(search_walk, repo, "WS_BENCH_REPO")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(search_walk, share, "WS_BENCH_SHARE")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(warm_listing, repo, "WS_BENCH_REPO")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warm_listing, share, "WS_BENCH_SHARE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, repo_literal, "WS_BENCH_REPO", WorkspaceTextSearchOptions{.case_sensitive = true})
    ->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(search, repo_word_caseless, "WS_BENCH_REPO", WorkspaceTextSearchOptions{.whole_word = true})
    ->Unit(benchmark::kMillisecond)->MinTime(2);
// The count is fixed because each pass waits at least 300 ms. The counters are assigned, not added
// up, so they show the last pass.
BENCHMARK(watcher_burst)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace workspace_files_bench
