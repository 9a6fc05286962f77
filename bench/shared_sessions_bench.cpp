// Shared sessions and conversation sync at scale.
//
//   build-release/bench/shared_sessions_bench
//
// - load_shared_session over a log of 1 and of 1,000 snapshots of a 200-item
//   conversation (each line about 40 KB): the answer is the last snapshot, read
//   from the end of the log, so both should cost about the same; the
//   resident high-water mark after the 1,000-snapshot loads is reported
//   beside the log's size.
// - One sync pass over 20,000 transcripts that are all synced already (no
//   request is made), beside `find <projects> -name '*.jsonl' -printf '%T@\n'`
//   over the same tree.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "shared_sessions/conversation_sync.h"
#include "shared_sessions/session_commands.h"
#include "shared_sessions/store.h"
#include "types/json_io.h"

namespace shared_sessions_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using nlohmann::json;

double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
  return 0;
}

// A home of its own for the whole run.
const fs::path& bench_home() {
  static const fs::path home = [] {
    std::string tmpl = (fs::temp_directory_path() / "tolvex-shared-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    env::set_override("HOME", tmpl);
    env::remove_override("CLAUDE_HOME");
    return fs::path(tmpl);
  }();
  return home;
}

std::shared_ptr<shared_sessions::WorkspaceTable> workspaces() {
  auto table = std::make_shared<shared_sessions::WorkspaceTable>();
  table->with([](auto& map) { map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = "/tmp"}; });
  return table;
}

// A session whose log holds `snapshots` snapshots of a 200-item conversation.
std::string session_with(std::size_t snapshots) {
  bench_home();
  shared_sessions::SessionContext context{.workspaces = workspaces()};
  auto thread = shared_sessions::start_shared_session(context, "ws", engine::EngineType::Claude)->result.thread.id;
  auto id = *shared_sessions::parse_shared_session_id(thread);
  std::vector<json> items;
  for (int i = 0; i < 200; ++i)
    items.push_back(json{{"kind", "message"},
                         {"role", i % 2 ? "assistant" : "user"},
                         {"text", std::string(180, static_cast<char>('a' + i % 26))},
                         {"id", "item-" + std::to_string(i)}});
  shared_sessions::SharedSessionSnapshotEntry entry{.created_at = 1, .last_turn_seq = 100, .items = items};
  std::string line = types::to_answer_form(entry) + "\n";
  auto path = *shared_sessions::shared_session_log_path("ws", id);
  for (std::size_t i = 0; i < snapshots; ++i)
    if (!core::append_to_file(path, line)) std::abort();
  return thread;
}

void BM_LoadSharedSession(benchmark::State& state) {
  auto snapshots = static_cast<std::size_t>(state.range(0));
  auto thread = session_with(snapshots);
  shared_sessions::SessionContext context{.workspaces = workspaces()};
  auto id = *shared_sessions::parse_shared_session_id(thread);
  auto log_mb = static_cast<double>(fs::file_size(*shared_sessions::shared_session_log_path("ws", id))) / (1024.0 * 1024.0);
  // The peak from here on: writing "5" resets the high-water mark.
  std::ofstream("/proc/self/clear_refs") << "5";
  double rss_before = status_mb("VmRSS:");
  for (auto _ : state) {
    auto loaded = shared_sessions::load_shared_session(context, "ws", thread);
    if (!loaded || loaded->items.size() != 200) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["log_MiB"] = log_mb;
  state.counters["peak_growth_MiB"] = status_mb("VmHWM:") - rss_before;
}
BENCHMARK(BM_LoadSharedSession)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

constexpr int kTranscripts = 20000;

// 200 project folders of 100 transcripts each, all recorded as synced.
fs::path synced_tree() {
  static const fs::path projects = [] {
    auto home = bench_home();
    auto projects = home / ".claude" / "projects";
    shared_sessions::SyncStateFile state{.base_url = "http://127.0.0.1:9"};
    for (int i = 0; i < kTranscripts; ++i) {
      auto folder = projects / ("-work-project-" + std::to_string(i / 100));
      fs::create_directories(folder);
      auto id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
      auto file = folder / (id + ".jsonl");
      std::ofstream(file) << "{\"cwd\":\"/work\",\"message\":{\"role\":\"user\",\"content\":\"hi\"}}\n";
      struct stat st{};
      ::stat(file.c_str(), &st);
      state.synced[id] = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
    }
    if (!core::replace_file_atomically(home / ".tolvex" / "conversation-sync.json", types::to_answer_form(state),
                                       {.create_parent = true}))
      std::abort();
    return projects;
  }();
  return projects;
}

void BM_SyncPassUnchanged(benchmark::State& state) {
  synced_tree();
  auto sync = std::make_shared<shared_sessions::ConversationSync>();
  sync->configure(true, "http://127.0.0.1:9", "token");
  auto loop = shared_sessions::ConversationSyncLoop::detached(sync);
  loop->run_pass();  // loads the state file once, as the loop does at start
  for (auto _ : state) {
    auto outcome = loop->run_pass();
    if (!outcome.ran || outcome.pushed || outcome.deleted) state.SkipWithError("the pass was not a no-op");
  }
}
BENCHMARK(BM_SyncPassUnchanged)->Unit(benchmark::kMillisecond);

void BM_FindModificationTimes(benchmark::State& state) {
  auto projects = synced_tree();
  for (auto _ : state) {
    auto run = process::run({.argv = {"find", projects.string(), "-name", "*.jsonl", "-printf", "%T@\n"}},
                            core::Deadline::after(std::chrono::seconds(60)));
    if (!run || !run->status.success()) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindModificationTimes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace shared_sessions_bench
