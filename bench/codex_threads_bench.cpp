// The unified Codex thread list over a scaled-up tree, beside its two sources
// timed alone, and the thread titles store.
//
//   python3 bench/scale_agent_logs.py build-asan/agent-log-trees/<key> /tmp/tree --sessions 10000
//   TOLVEX_BENCH_LOG_TREE=/tmp/tree TOLVEX_BENCH_CODEX=.peers/node_modules/.bin/codex
//       build-release/bench/codex_threads_bench        (these two lines: one command)
//
// With TOLVEX_BENCH_CODEX set, a real `codex app-server` on the tree's Codex
// home is the live source; without it the list comes from the disk alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "codex_threads/session_runtime.h"
#include "codex_threads/thread_listing.h"
#include "codex_threads/thread_ops.h"
#include "codex_threads/thread_titles_core.h"
#include "core/env.h"
#include "core/file_io.h"
#include "event_sink/event_sink.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/value_readers.h"
#include "runtime/session_lifecycle.h"
#include "session_logs/log_scan.h"

namespace codex_threads_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::codex_threads;
using nlohmann::json;

// The 6 is the length of "VmRSS:"; the number after it is in kB, so dividing by 1024 gives MB.
// Without such a line the result is 0.0.
double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// Takes the events of the live child and drops them, so the figures hold no cost for delivering
// them.
class NullSink final : public event_sink::EventSink {
 public:
  void emit_app_server_event(event_sink::AppServerEvent) override {}
  void emit_terminal_output(event_sink::TerminalOutput) override {}
};

// The tree's busiest workspace registered, its summaries warm, and the live
// child when one is asked for.
struct Bed {
  // Both tables are shared pointers because the session service in the constructor holds them too.
  // That service is gone when its block ends, while a session it started stays reachable through
  // `sessions`.
  std::shared_ptr<WorkspaceTable> workspaces = std::make_shared<WorkspaceTable>();
  std::shared_ptr<SessionMap> sessions = std::make_shared<SessionMap>();
  std::string workspace_id = "bench";
  std::string workspace_path;
  // The number of rollouts in the chosen workspace, not in the whole tree.
  std::size_t rollouts = 0;
  // The functions stored here capture `this`, so a Bed must not be copied or moved once built. The
  // static in bed() keeps it in one place.
  ThreadPageSources sources;

  Bed() {
    const char* root = std::getenv("TOLVEX_BENCH_LOG_TREE");  // NOLINT: benchmark input
    if (root == nullptr) {
      std::fprintf(stderr, "set TOLVEX_BENCH_LOG_TREE to a tree made by bench/scale_agent_logs.py\n");
      std::exit(2);
    }
    fs::path home = fs::path(root) / "codex/home/.codex";
    // Has to come before the child is started and before the first scan, as both are meant to work
    // on the tree's Codex home. It is not undone, so it holds for the rest of the process.
    env::set_override("CODEX_HOME", home.string());
    // The workspace most rollouts were written in.
    std::map<std::string, std::size_t> by_cwd;
    std::vector<fs::path> files;
    local_usage::SeenPaths seen;
    local_usage::collect_jsonl_files(home / "sessions", files, seen);
    for (const auto& f : files) {
      std::ifstream in(f);
      // One line per file is enough, because the rollout's first line carries the working
      // directory.
      std::string first;
      std::getline(in, first);
      // A plain text search instead of a JSON parse: it needs the key written without blanks. The
      // 7 is the length of the searched text, so "cwd":"/a/b" yields /a/b. Escapes in the path are
      // not undone. A file without the key is not counted.
      auto at = first.find("\"cwd\":\"");
      if (at == std::string::npos) continue;
      auto end = first.find('"', at + 7);
      ++by_cwd[first.substr(at + 7, end - at - 7)];
    }
    // The comparison is strict and the map is sorted, so when two workspaces have the same count,
    // the path that sorts first is kept and the choice is the same on every run.
    for (const auto& [cwd, n] : by_cwd)
      if (n > rollouts) {
        rollouts = n;
        workspace_path = cwd;
      }
    types::WorkspaceEntry entry;
    entry.id = workspace_id;
    entry.name = workspace_id;
    entry.path = workspace_path;
    workspaces->with([&](storage::WorkspaceMap& map) { map[workspace_id] = entry; });

    if (const char* codex = std::getenv("TOLVEX_BENCH_CODEX")) {  // NOLINT: benchmark input
      auto settings = std::make_shared<core::Synchronized<types::AppSettings>>();
      settings->with([&](types::AppSettings& s) { s.codex_bin = std::string(codex); });
      CodexSessionService service(CodexSessionServiceDeps{
          .workspaces = workspaces,
          .sessions = sessions,
          .settings = settings,
          .pool = nullptr,
          .spawn = codex_spawner([] { return std::make_shared<NullSink>(); }),
      });
      // A child that was asked for but did not start ends the program. Going on would time a list
      // from the disk alone under the name of the live one.
      if (auto started = service.ensure_codex_session(workspace_id); !started) {
        std::fprintf(stderr, "codex app-server did not start: %s\n", started.error().c_str());
        std::exit(2);
      }
    }
    // The id is ignored, as the bed registers a single workspace.
    sources.workspace_path = [this](const std::string&) -> Result<std::string> { return workspace_path; };
    // Looks in the session table itself, so it is false when TOLVEX_BENCH_CODEX is unset;
    // LiveListAlone relies on that to skip.
    sources.has_session = [this](const std::string& id) {
      return sessions->with([&](const auto& map) { return map.contains(id); });
    };
    sources.list_live = [this](const std::string& id, const std::optional<std::string>& cursor, std::uint32_t limit,
                               core::Duration timeout) {
      return list_threads_core(*sessions, id, std::nullopt, cursor, limit, timeout);
    };
    // Asks for at most kMaxMergedEntries summaries, the same limit that MergeSortPage gives the
    // merge.
    sources.scan_local = [this](const std::string& id) {
      return local_usage::list_codex_session_summaries_for_workspace(*workspaces, id,
                                                                     static_cast<std::uint32_t>(kMaxMergedEntries));
    };
    (void)sources.scan_local(workspace_id);  // warm
  }
  ~Bed() {
    // The map is swapped for an empty one under its lock, and the sessions are shut down
    // afterwards. The lock is thus not held during the shutdowns, and other users of the table
    // find no session that is being ended.
    auto live = sessions->with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : live)
      (void)runtime::session_lifecycle::terminate_workspace_session_with_shutdown_source(
          *session, backend::app_server::RuntimeShutdownSource::app_exit, nullptr);
  }
};

// Built when the first benchmark asks for it. MergeSortPage and the two title benchmarks never do,
// so a run filtered to those needs no log tree.
Bed& bed() {
  static Bed b;
  return b;
}

void FirstPage(benchmark::State& state) {
  auto& b = bed();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto page = build_unified_codex_thread_page(b.sources, b.workspace_id, std::nullopt, 50);
    // A failed page counts as 0 listed, so a zero in this counter can mean an error as well as an
    // empty list.
    listed = page ? (*page)["result"]["data"].size() : 0;
  }
  state.counters["rollouts"] = static_cast<double>(b.rollouts);
  state.counters["listed"] = static_cast<double>(listed);
}

// Every page of 200, offset by offset: each costs what the first does.
void WalkAllPages(benchmark::State& state) {
  auto& b = bed();
  std::size_t pages = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter is the number of pages in one walk.
    pages = 0;
    std::optional<std::string> cursor;
    while (true) {
      auto page = build_unified_codex_thread_page(b.sources, b.workspace_id, cursor, 200);
      if (!page) break;
      ++pages;
      // Indexing a mutable JSON object adds a null when the key is missing, so a missing cursor
      // and a null one both end the walk. `next` refers into `page`; the cursor is copied out of
      // it before the page goes away.
      auto& next = (*page)["result"]["nextCursor"];
      if (!next.is_string()) break;
      cursor = next.get<std::string>();
    }
  }
  state.counters["pages"] = static_cast<double>(pages);
}

// The live source alone: raw "thread/list" paging.
void LiveListAlone(benchmark::State& state) {
  auto& b = bed();
  // This must come before the loop: without a live session the timings would be those of failed
  // calls.
  if (!b.sources.has_session(b.workspace_id)) {
    state.SkipWithError("no live child (TOLVEX_BENCH_CODEX unset)");
    return;
  }
  for (auto _ : state) {
    std::optional<std::string> cursor;
    // The bound stops a cursor that never ends. 200 pages of 200 allow up to 40,000 threads, and a
    // larger list is cut off there.
    for (int page = 0; page < 200; ++page) {
      auto answer = b.sources.list_live(b.workspace_id, cursor, 200, std::chrono::seconds(5));
      if (!answer) break;
      auto next = thread_list_response_next_cursor(*answer);
      if (!next || !next->is_string()) break;
      cursor = next->get<std::string>();
    }
  }
}

// The disk source alone: the warm summary scan.
void LocalScanAlone(benchmark::State& state) {
  // The constructor has already scanned once, so even the first iteration runs on warm summaries.
  auto& b = bed();
  std::size_t n = 0;
  for (auto _ : state) {
    auto summaries = b.sources.scan_local(b.workspace_id);
    n = summaries ? summaries->size() : 0;
  }
  state.counters["summaries"] = static_cast<double>(n);
}

// Merge, sort and page of 5,000 live entries and 10^4 summaries, half of
// them the same threads.
void MergeSortPage(benchmark::State& state) {
  std::vector<json> live;
  std::vector<types::LocalUsageSessionSummary> summaries;
  // The fixed seed gives the same timestamps, and so the same sorting work, on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i)
    live.push_back({{"id", "t" + std::to_string(i)}, {"updatedAt", rng() % 100000}, {"preview", "a thread"}});
  // The ids t2500 to t4999 are also among the live ones: 2,500 threads, half of the live list.
  // Together there are 12,500 distinct threads.
  for (int i = 2500; i < 12500; ++i) {
    types::LocalUsageSessionSummary s;
    s.session_id = "t" + std::to_string(i);
    s.timestamp = rng() % 100000;
    s.summary = "a summary";
    s.model = "m";
    summaries.push_back(std::move(s));
  }
  // Depends on the summaries alone, so it is prepared once, outside the timed part.
  auto known = collect_codex_session_identifiers(summaries);
  for (auto _ : state) {
    state.PauseTiming();
    auto fetched = live;  // the page builder moves the fetched list in
    state.ResumeTiming();
    auto merged = merge_unified_codex_thread_slots(std::move(fetched), summaries, known, "/ws", kMaxMergedEntries);
    std::vector<json> page;
    // Moves entries out of `merged`, which is built anew in every iteration. The fixed 50 requires
    // the merge to return at least that many slots.
    for (std::size_t i = 0; i < 50; ++i) page.push_back(merged_thread_entry_json(std::move(merged[i]), "/ws"));
    benchmark::DoNotOptimize(page);
  }
}

// Resident memory over 100 first pages.
void MemoryOverCalls(benchmark::State& state) {
  auto& b = bed();
  for (auto _ : state) {
    (void)build_unified_codex_thread_page(b.sources, b.workspace_id, std::nullopt, 50);
    // The page built just before is not counted; it takes the one-time allocations. The tenth page
    // then sets the base, and a clear rise from it to the hundredth points to memory kept per
    // call.
    double after_10 = 0;
    for (int i = 0; i < 100; ++i) {
      (void)build_unified_codex_thread_page(b.sources, b.workspace_id, std::nullopt, 50);
      if (i == 9) after_10 = rss_mb();
    }
    state.counters["rss_after_10_mb"] = after_10;
    state.counters["rss_after_100_mb"] = rss_mb();
  }
}

// A title set on a store of 10^4 titles, beside a bare atomic write of the
// same bytes.
struct TitleStore {
  // Declared before `path`, which is built from it: members are initialised in the order of their
  // declaration.
  fs::path dir = fs::temp_directory_path() / ("tolvex-titles-bench-" + std::to_string(::getpid()));
  fs::path path = dir / "thread_titles.json";
  std::string bytes;
  TitleStore() {
    fs::create_directories(dir);
    ThreadTitlesStore store;
    for (int i = 0; i < 10000; ++i) store.titles["thread-" + std::to_string(i)] = "Title number " + std::to_string(i);
    (void)write_store(path, store);
    // Read back from the file, so that BareAtomicWrite writes exactly what the store's own format
    // takes on disk.
    bytes = core::read_file_bytes(path).value_or("");
  }
  ~TitleStore() { fs::remove_all(dir); }
};

void SetThreadTitle(benchmark::State& state) {
  // Filling the store and removing its folder happen outside the loop and are not timed.
  TitleStore store;
  int i = 0;
  // The index wraps at 10,000, so an existing title is always replaced and the store keeps its
  // size.
  for (auto _ : state) (void)upsert_thread_title_at(store.path, "thread-" + std::to_string(i++ % 10000), "Renamed");
}

void BareAtomicWrite(benchmark::State& state) {
  TitleStore store;
  // Goes to another file in the same folder, so both benchmarks use the same file system. The gap
  // between them is the cost of the title update apart from the write.
  for (auto _ : state) (void)core::replace_file_atomically(store.dir / "bare.json", store.bytes);
}

}  // namespace

// Real time matters here: when a live child answers, its work is done in another process and does
// not show in this one's CPU time.
BENCHMARK(FirstPage)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkAllPages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LiveListAlone)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LocalScanAlone)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MergeSortPage)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemoryOverCalls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SetThreadTitle)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareAtomicWrite)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace codex_threads_bench
