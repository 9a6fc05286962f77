// The session catalog over a scaled-up agent log tree.
//
//   python3 bench/scale_agent_logs.py build-asan/agent-log-trees/<key> /tmp/tree --bytes 1G --months 6
//   TOLVEX_BENCH_LOG_TREE=/tmp/tree TOLVEX_BENCH_OPENCODE=.peers/node_modules/.bin/opencode
//     TOLVEX_BENCH_WORKSPACES=build-asan/agent-log-trees/<key>/workspaces
//     build-release/bench/session_management_bench        (these three lines: one command)
//
// The scaled sessions keep the working folders of the source tree, so its
// workspace folders are the ones registered.
//
// Through the program's command table, as the page calls them: the first
// page (no query, limit 50) of the largest workspace's list_workspace_sessions,
// list_global_codex_sessions and get_workspace_session_projection_summary,
// each cold (scan caches and the OpenCode listing dropped), warm, and warm
// after one session file grew; 100 pages in a row with the resident memory
// before and after; local_usage_statistics of the same tree cold, beside
// them; the peak resident memory. Each cold call is also timed in a fresh
// process: the benchmark runs itself again with TOLVEX_BENCH_FRESH_CALL set,
// where the one call is all it does.
#include <benchmark/benchmark.h>

#include "core/executor.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "core/process.h"
#include "engine/engine_types.h"
#include "engine/manager.h"
#include "program/commands.h"
#include "session_logs/log_scan.h"
#include "session_management/catalog_build.h"
#include "state/app_state.h"

namespace session_management_bench {
namespace {

// As the programs run: see core::limit_allocator_arenas.
const bool kArenasLimited = (tolvex::core::limit_allocator_arenas(), true);


namespace fs = std::filesystem;
using namespace tolvex;
using nlohmann::json;

double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0.0;
}

const double kStartRssMb = status_mb("VmRSS:");

// Set in the child that makes one call in a fresh process: which call, the
// workspace the parent found largest, and the parent's data folder (as a
// restarted program finds its own, with the catalog's fact cache files).
const char* const kFreshCall = std::getenv("TOLVEX_BENCH_FRESH_CALL");            // NOLINT: benchmark input
const char* const kFreshWorkspace = std::getenv("TOLVEX_BENCH_FRESH_WORKSPACE");  // NOLINT: benchmark input
const char* const kFreshData = std::getenv("TOLVEX_BENCH_FRESH_DATA");            // NOLINT: benchmark input

struct Program {
  fs::path tree;
  fs::path data;
  std::string largest;  // the workspace with the most Codex sessions
  fs::path grown;       // a Codex file of that workspace, appended to
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
  double idle_rss_mb = 0;

  Program() {
    const char* root = std::getenv("TOLVEX_BENCH_LOG_TREE");  // NOLINT: benchmark input
    if (root == nullptr) {
      std::fprintf(stderr, "set TOLVEX_BENCH_LOG_TREE to a tree made by bench/scale_agent_logs.py\n");
      std::exit(2);
    }
    tree = root;
    env::set_override("CODEX_HOME", (tree / "codex/home/.codex").string());
    env::set_override("CLAUDE_HOME", (tree / "claude/home/.claude").string());
    env::set_override("GEMINI_CLI_HOME", (tree / "gemini/home").string());
    env::set_override("XDG_DATA_HOME", (tree / "opencode/data").string());
    if (kFreshData != nullptr) {
      data = kFreshData;
    } else {
      char folder[] = "/tmp/tolvex-catalog-bench-XXXXXX";
      if (::mkdtemp(folder) == nullptr) std::abort();
      data = folder;
    }
    state = state::AppState::load(data);
    state->app_settings.with([](auto& s) { s.opencode_enabled = true; });
    state->engine_manager = std::make_shared<engine::EngineManager>();
    if (const char* opencode = std::getenv("TOLVEX_BENCH_OPENCODE"))  // NOLINT: benchmark input
      state->engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                               engine::EngineConfig{.bin_path = fs::absolute(opencode).string()});
    const char* workspaces = std::getenv("TOLVEX_BENCH_WORKSPACES");  // NOLINT: benchmark input
    fs::path workspace_root = workspaces ? fs::path(workspaces) : tree / "workspaces";
    state->workspaces.with([&](storage::WorkspaceMap& map) {
      for (const auto& w : fs::directory_iterator(workspace_root)) {
        auto id = w.path().filename().string();
        map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = w.path().string()};
      }
    });
    command_registry::CommandRegistry registry;
    if (!program::register_backend_commands(registry, state)) std::abort();
    command_registry::Dispatcher::Options options;
    options.origin_allowed = [](std::string_view origin) { return origin == "tolvex://localhost"; };
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                std::move(options));
    idle_rss_mb = status_mb("VmRSS:");
    if (kFreshWorkspace != nullptr) {
      largest = kFreshWorkspace;
      return;
    }
    // The largest workspace by its summary; a Codex file of it to grow.
    std::size_t most = 0;
    auto ids = state->workspaces.with([](const storage::WorkspaceMap& map) {
      std::vector<std::string> out;
      for (const auto& [id, w] : map) out.push_back(id);
      return out;
    });
    for (const auto& id : ids) {
      auto summary = call("get_workspace_session_projection_summary", {{"workspaceId", id}, {"query", {{"status", "all"}}}});
      auto total = summary["allTotal"].get<std::size_t>();
      if (total >= most) most = total, largest = id;
    }
    auto page = call("list_workspace_sessions", {{"workspaceId", largest}, {"query", {{"engine", "codex"}}}, {"limit", 1}});
    if (!page["data"].is_array() || page["data"].empty() || !page["data"][0]["physicalPath"].is_string()) {
      std::fprintf(stderr,
                   "workspace %s has no Codex session: TOLVEX_BENCH_WORKSPACES must name the workspaces the tree "
                   "was made from (the cwd of its rollouts)\n",
                   largest.c_str());
      std::exit(2);
    }
    grown = page["data"][0]["physicalPath"].get<std::string>();
  }
  ~Program() {
    dispatcher.reset();
    state.reset();
    std::error_code ec;
    if (kFreshData == nullptr) fs::remove_all(data, ec);
  }

  json call(const std::string& command, const json& args) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<json> answer;
    command_registry::Invocation inv{.command = command,
                                     .args = std::make_shared<const json>(args),
                                     .origin = "tolvex://localhost",
                                     .reply = [&](command_registry::CommandAnswer a) {
                                       if (!a) {
                                         std::fprintf(stderr, "%s: %s\n", command.c_str(), a.error().c_str());
                                         std::abort();
                                       }
                                       std::lock_guard lock(mutex);
                                       answer = a->to_value().value_or(json());
                                       cv.notify_one();
                                     }};
    dispatcher->invoke(std::move(inv));
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
  }
};

Program& program() {
  static Program p;
  return p;
}

void drop_caches() {
  session_logs::clear_scan_caches();
  session_management::clear_catalog_caches();
}

void grow_one_file() {
  std::ofstream(program().grown, std::ios::app)
      << R"({"timestamp":"2026-12-17T01:00:00.000Z","type":"event_msg","payload":{"type":"other"}})" "\n";
}

json list_page() { return program().call("list_workspace_sessions", {{"workspaceId", program().largest}, {"limit", 50}}); }
json global_page() { return program().call("list_global_codex_sessions", {{"limit", 50}}); }
json summary() {
  return program().call("get_workspace_session_projection_summary", {{"workspaceId", program().largest}});
}
json usage_statistics() {
  return program().call("local_usage_statistics", {{"scope", "all"}, {"provider", "all"}, {"dateRange", "all"}});
}

template <json (*Call)()>
void Cold(benchmark::State& state) {
  program();
  for (auto _ : state) {
    state.PauseTiming();
    drop_caches();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Call());
  }
  state.counters["rss_MB"] = status_mb("VmRSS:");
  state.counters["peak_rss_MB"] = status_mb("VmHWM:");
}

template <json (*Call)()>
void Warm(benchmark::State& state) {
  Call();
  for (auto _ : state) benchmark::DoNotOptimize(Call());
  state.counters["rss_MB"] = status_mb("VmRSS:");
  state.counters["peak_rss_MB"] = status_mb("VmHWM:");
}

template <json (*Call)()>
void WarmOneFileGrown(benchmark::State& state) {
  Call();
  for (auto _ : state) {
    state.PauseTiming();
    grow_one_file();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Call());
  }
  state.counters["rss_MB"] = status_mb("VmRSS:");
  state.counters["peak_rss_MB"] = status_mb("VmHWM:");
}

// 100 first pages in a row: the resident memory must not climb.
void HundredPages(benchmark::State& state) {
  list_page();
  double before = status_mb("VmRSS:");
  for (auto _ : state)
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(list_page());
  state.counters["rss_before_MB"] = before;
  state.counters["rss_after_MB"] = status_mb("VmRSS:");
}

void PeakMemory(benchmark::State& state) {
  program();
  for (auto _ : state) {
  }
  state.counters["peak_rss_MB"] = status_mb("VmHWM:");
  state.counters["idle_program_rss_MB"] = program().idle_rss_mb;
  // What the allocator holds now: in use, and free but kept.
  auto heap = ::mallinfo2();
  state.counters["heap_used_MB"] = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
  state.counters["heap_free_MB"] = static_cast<double>(heap.fordblks) / (1 << 20);
  state.counters["rss_MB"] = status_mb("VmRSS:");
  state.counters["start_rss_MB"] = kStartRssMb;
}

// ---- cold in a fresh process ----

using Call = json (*)();
Call call_named(std::string_view name) {
  if (name == "list") return list_page;
  if (name == "global") return global_page;
  if (name == "summary") return summary;
  if (name == "usage") return usage_statistics;
  std::fprintf(stderr, "unknown TOLVEX_BENCH_FRESH_CALL %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(2);
}

// The child: the one call, its time and the process's peak resident memory on stdout.
void FreshCall(benchmark::State& state) {
  auto fn = call_named(kFreshCall);
  program();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fn());
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("\nfresh_call_ms=%.3f peak_rss_MB=%.3f idle_program_rss_MB=%.3f\n", took.count(), status_mb("VmHWM:"),
                program().idle_rss_mb);
    std::fflush(stdout);
  }
}

double number_after(const std::string& text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The parent: each iteration runs the benchmark again as a child that makes
// the call once, and takes the time the child measured.
void ColdFreshProcess(benchmark::State& state, const char* name) {
  program();
  auto self = fs::read_symlink("/proc/self/exe").string();
  double peak = 0, idle = 0;
  for (auto _ : state) {
    auto child_env = env::snapshot();
    child_env["TOLVEX_BENCH_FRESH_CALL"] = name;
    child_env["TOLVEX_BENCH_FRESH_WORKSPACE"] = program().largest;
    child_env["TOLVEX_BENCH_FRESH_DATA"] = program().data.string();
    auto out = process::run(
        {.argv = {self, "--benchmark_filter=^FreshCall/"}, .env = std::move(child_env), .cwd = fs::current_path()});
    double ms = out ? number_after(out->stdout_text, "fresh_call_ms=") : -1;
    if (!out || !out->status.success() || ms < 0) {
      state.SkipWithError(out ? ("child failed: " + out->status.describe() + "\n" + out->stderr_text).c_str()
                              : out.error().c_str());
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    peak = std::max(peak, number_after(out->stdout_text, "peak_rss_MB="));
    idle = number_after(out->stdout_text, "idle_program_rss_MB=");
  }
  state.counters["child_peak_rss_MB"] = peak;
  state.counters["child_idle_program_rss_MB"] = idle;
}

template <class Fn>
benchmark::internal::Benchmark* catalog_bench(const char* name, Fn fn, int iterations) {
  return benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->Unit(benchmark::kMillisecond)->UseRealTime();
}

benchmark::internal::Benchmark* fresh_bench(const char* name, const char* call) {
  return benchmark::RegisterBenchmark(name, ColdFreshProcess, call)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

const bool kRegistered = [] {
  if (kFreshCall != nullptr) {
    benchmark::RegisterBenchmark("FreshCall", FreshCall)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
  }
  catalog_bench("ListWorkspaceSessions/cold", Cold<list_page>, 3);
  fresh_bench("ListWorkspaceSessions/cold_fresh_process", "list");
  catalog_bench("ListWorkspaceSessions/warm", Warm<list_page>, 10);
  catalog_bench("ListWorkspaceSessions/warm_one_file_grown", WarmOneFileGrown<list_page>, 10);
  catalog_bench("ListGlobalCodexSessions/cold", Cold<global_page>, 3);
  fresh_bench("ListGlobalCodexSessions/cold_fresh_process", "global");
  catalog_bench("ListGlobalCodexSessions/warm", Warm<global_page>, 10);
  catalog_bench("ListGlobalCodexSessions/warm_one_file_grown", WarmOneFileGrown<global_page>, 10);
  catalog_bench("ProjectionSummary/cold", Cold<summary>, 3);
  fresh_bench("ProjectionSummary/cold_fresh_process", "summary");
  catalog_bench("ProjectionSummary/warm", Warm<summary>, 5);
  catalog_bench("ProjectionSummary/warm_one_file_grown", WarmOneFileGrown<summary>, 5);
  catalog_bench("UsageStatistics/cold", Cold<usage_statistics>, 3);
  fresh_bench("UsageStatistics/cold_fresh_process", "usage");
  catalog_bench("HundredPages", HundredPages, 1);
  benchmark::RegisterBenchmark("PeakMemory", PeakMemory)->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace session_management_bench
