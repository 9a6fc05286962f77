// Usage scans over a scaled-up agent log tree.
//
//   python3 bench/scale_agent_logs.py build-asan/agent-log-trees/<key> /tmp/tree --bytes 1G --months 3
//   TOLVEX_BENCH_LOG_TREE=/tmp/tree build-release/bench/local_usage_bench
//
// One run, every file read once first: a bare read of every log line
// through the program's reader and a parse of every line by simdjson alone
// (the baselines, on the same threads and the same files the statistics
// read), the listing of the agents' folders alone, then cold (empty scan
// cache; also in turn with the parse) and warm local_usage_statistics (all
// projects, providers and time) and local_usage_snapshot (90 days), the
// statistics command as the page calls it
// (through the program's dispatcher, answer text written), and the peak
// resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "cpu_clock.h"
#include "engine/gemini_history/chat_files.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/usage_statistics.h"
#include "local_usage/value_readers.h"
#include "program/commands.h"
#include "state/app_state.h"

namespace local_usage_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::local_usage;
using namespace tolvex::session_logs;

struct Tree {
  fs::path root;
  std::vector<fs::path> files;  // every agent log of the tree
  std::uint64_t bytes = 0;
  std::vector<fs::path> codex_roots;
};

double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0.0;
}

// Resident memory before any scan, to tell what the scans add.
const double kStartRssMb = status_mb("VmRSS:");

const Tree& tree() {
  static Tree t = [] {
    Tree tree;
    const char* env_root = std::getenv("TOLVEX_BENCH_LOG_TREE");  // NOLINT: benchmark input
    if (env_root == nullptr) {
      std::fprintf(stderr, "set TOLVEX_BENCH_LOG_TREE to a tree made by bench/scale_agent_logs.py\n");
      std::exit(2);
    }
    tree.root = env_root;
    env::set_override("CODEX_HOME", (tree.root / "codex/home/.codex").string());
    env::set_override("CLAUDE_HOME", (tree.root / "claude/home/.claude").string());
    // The folder that holds ".gemini", as the agent reads it.
    env::set_override("GEMINI_CLI_HOME", (tree.root / "gemini/home").string());
    tree.codex_roots = {tree.root / "codex/home/.codex/sessions"};
    SeenPaths seen;
    for (const auto* sub : {"codex/home/.codex/sessions", "claude/home/.claude/projects", "gemini/home/.gemini/tmp"}) {
      collect_jsonl_files(tree.root / sub, tree.files, seen);
    }
    for (const auto& f : tree.files) tree.bytes += fs::file_size(f);
    // Every file read once before any timed run, so that no benchmark's
    // first pass reads from the disk while the others read from memory.
    std::vector<char> sink(1 << 20);
    for (const auto& f : tree.files) {
      std::ifstream in(f, std::ios::binary);
      while (in.read(sink.data(), static_cast<std::streamsize>(sink.size())) || in.gcount() > 0) {
      }
    }
    return tree;
  }();
  return t;
}

using bench::CpuClock;

void report(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["GB"] = static_cast<double>(bytes) / 1e9;
}

void BareRead(benchmark::State& state) {
  const auto& t = tree();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    std::atomic<std::uint64_t> bytes{0};
    parallel_for(t.files.size(), [&](std::size_t i) {
      std::uint64_t local = 0;
      read_log_lines(t.files[i], [&](std::string_view line) {
        local += line.size() + 1;
        return true;
      });
      bytes += local;
    });
    benchmark::DoNotOptimize(bytes.load());
    cpu.stop();
  }
  report(state, t.bytes);
}

// The anchor: every line of every file parsed by simdjson alone, each file
// read whole by this bench rather than through the program's line reader,
// on the threads the statistics use; the lines that hold a JSON object.
std::uint64_t parse_every_line(const Tree& t) {
  std::atomic<std::uint64_t> objects{0};
  parallel_for(t.files.size(), [&](std::size_t i) {
    thread_local simdjson::dom::parser parser;
    simdjson::padded_string text;
    if (simdjson::padded_string::load(t.files[i].string()).get(text)) return;
    std::uint64_t local = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = newline ? newline : end;
      // The bytes after a line (the next lines, then the string's padding)
      // are simdjson's padding.
      simdjson::dom::element doc;
      if (stop > p && !parser.parse(reinterpret_cast<const std::uint8_t*>(p), static_cast<std::size_t>(stop - p), false).get(doc) &&
          doc.is_object())
        ++local;
      p = stop + 1;
    }
    objects += local;
  });
  return objects.load();
}

void ParseEveryLine(benchmark::State& state) {
  const auto& t = tree();
  benchmark::DoNotOptimize(parse_every_line(t));  // untimed: threads and parsers made
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    auto lines = parse_every_line(t);
    cpu.stop();
    state.counters["lines"] = static_cast<double>(lines);
  }
  report(state, t.bytes);
}

// What the cold statistics do before any file is read: each agent's folders
// listed (empty caches) as its scan lists them, one agent after the other.
void ListingCold(benchmark::State& state) {
  const auto& t = tree();
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  };
  double codex_ms = 0, claude_ms = 0, gemini_ms = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear_scan_caches();
    state.ResumeTiming();
    auto start = Clock::now();
    std::vector<fs::path> codex;
    SeenPaths seen;
    for (const auto& root : t.codex_roots) collect_jsonl_files(root, codex, seen);
    codex_ms += ms_since(start);
    start = Clock::now();
    auto sessions = list_claude_projects(claude_project_folders(*claude_projects_dir(), std::nullopt));
    claude_ms += ms_since(start);
    start = Clock::now();
    auto chats = engine::gemini_history::find_chat_files(
        engine::gemini_history::resolve_gemini_base_dir(std::nullopt), std::nullopt);
    gemini_ms += ms_since(start);
    files = codex.size() + sessions.size() + chats.size();
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["codex_ms"] = codex_ms / n;
  state.counters["claude_ms"] = claude_ms / n;
  state.counters["gemini_ms"] = gemini_ms / n;
  state.counters["files"] = static_cast<double>(files);
}

types::LocalUsageStatistics statistics() {
  auto stats = scan_local_usage_statistics("all", std::nullopt, tree().codex_roots, 0, "all", "All Projects", 0);
  if (!stats) std::abort();
  return std::move(*stats);
}

void StatisticsCold(benchmark::State& state) {
  CpuClock cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    clear_scan_caches();
    state.ResumeTiming();
    cpu.start();
    auto stats = statistics();
    cpu.stop();
    state.counters["sessions"] = static_cast<double>(stats.total_sessions);
    state.counters["tokens"] = static_cast<double>(stats.total_usage.total_tokens);
  }
  report(state, tree().bytes);
}

// The parse of every line and the cold statistics in turn, each pass timed:
// on a loaded machine the two are measured in the same seconds, so their
// ratio moves less than that of two benchmarks run one after the other.
void StatisticsColdAgainstParse(benchmark::State& state) {
  const auto& t = tree();
  using Clock = std::chrono::steady_clock;
  double parse_ms = 0, stats_ms = 0;
  // One untimed pair first: the threads, the parsers and the scan's own
  // buffers are made before the first timed pass of either.
  benchmark::DoNotOptimize(parse_every_line(t));
  clear_scan_caches();
  benchmark::DoNotOptimize(statistics().total_sessions);
  for (auto _ : state) {
    state.PauseTiming();
    clear_scan_caches();
    state.ResumeTiming();
    auto start = Clock::now();
    benchmark::DoNotOptimize(parse_every_line(t));
    parse_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    benchmark::DoNotOptimize(statistics().total_sessions);
    stats_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse_ms / n;
  state.counters["statistics_ms"] = stats_ms / n;
  state.counters["ratio"] = stats_ms / parse_ms;
}

void StatisticsWarm(benchmark::State& state) {
  statistics();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    benchmark::DoNotOptimize(statistics().total_sessions);
    cpu.stop();
  }
}

// Warm statistics, the file growing by a line before each.
void warm_after_growing(benchmark::State& state, const fs::path& file) {
  CpuClock cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(file, std::ios::app) << R"({"timestamp":"2026-12-17T01:00:00.000Z","type":"event_msg","payload":{"type":"other"}})" "\n";
    state.ResumeTiming();
    cpu.start();
    benchmark::DoNotOptimize(statistics().total_sessions);
    cpu.stop();
  }
}

// One Codex file grows between scans.
void StatisticsWarmOneFileGrown(benchmark::State& state) {
  statistics();
  fs::path grown;
  for (const auto& f : tree().files) {
    if (f.string().find("/codex/") != std::string::npos) grown = f;
  }
  warm_after_growing(state, grown);
}

// One large Codex file (64 MB, a session's lines over and over) grows between
// scans: only what was appended is read.
void StatisticsWarmLargeFileGrown(benchmark::State& state) {
  fs::path source;
  for (const auto& f : tree().files) {
    if (f.string().find("/codex/") != std::string::npos) source = f;
  }
  std::ifstream in(source);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::path large = source.parent_path() / "rollout-bench-large.jsonl";
  {
    std::ofstream out(large, std::ios::trunc);
    for (std::uint64_t written = 0; written < (std::uint64_t{64} << 20); written += text.size()) out << text;
  }
  statistics();
  warm_after_growing(state, large);
  fs::remove(large);
  statistics();
}

// The program's command table over an empty data folder: the statistics of
// all projects read the tree's agent homes.
struct Program {
  fs::path data;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
  Program() {
    tree();
    char folder[] = "/tmp/tolvex-usage-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    data = folder;
    state = state::AppState::load(data);
    command_registry::CommandRegistry registry;
    if (!program::register_backend_commands(registry, state)) std::abort();
    command_registry::Dispatcher::Options options;
    options.origin_allowed = [](std::string_view origin) { return origin == "tolvex://localhost"; };
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                std::move(options));
  }
  ~Program() {
    dispatcher.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
  }
  // The answer's length in bytes.
  std::size_t statistics() {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::size_t> size;
    command_registry::Invocation inv{
        .command = "local_usage_statistics",
        .args = std::make_shared<const nlohmann::json>(
            nlohmann::json{{"scope", "all"}, {"provider", "all"}, {"dateRange", "all"}}),
        .origin = "tolvex://localhost",
        .reply = [&](command_registry::CommandAnswer answer) {
          if (!answer) std::abort();
          std::lock_guard lock(mutex);
          size = answer->text().size();
          cv.notify_one();
        }};
    dispatcher->invoke(std::move(inv));
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return size.has_value(); });
    return *size;
  }
};

Program& program() {
  static Program p;
  return p;
}

void CommandStatisticsCold(benchmark::State& state) {
  // The program starts before the first timed run: its start is not the
  // command's cost.
  program();
  CpuClock cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    clear_scan_caches();
    state.ResumeTiming();
    cpu.start();
    state.counters["answer_MB"] = static_cast<double>(program().statistics()) / 1e6;
    cpu.stop();
  }
  report(state, tree().bytes);
}

void CommandStatisticsWarm(benchmark::State& state) {
  program().statistics();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    benchmark::DoNotOptimize(program().statistics());
    cpu.stop();
  }
}

// Loading one Codex session as the page does, the thread found among all.
void load_one_session(benchmark::State& state, bool cold) {
  fs::path file;
  for (const auto& f : tree().files) {
    if (f.string().find("/codex/") != std::string::npos) file = f;
  }
  auto summary = parse_codex_session_summary(file, std::nullopt);
  if (!summary || !summary->cwd) std::abort();
  CpuClock cpu(state);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      clear_scan_caches();
      state.ResumeTiming();
    }
    cpu.start();
    auto entries = load_codex_session_entries(*summary->cwd, summary->session_id, tree().codex_roots);
    if (!entries) std::abort();
    state.counters["entries"] = static_cast<double>(entries->size());
    cpu.stop();
  }
}
void LoadCodexSessionCold(benchmark::State& state) { load_one_session(state, true); }
void LoadCodexSessionWarm(benchmark::State& state) { load_one_session(state, false); }

types::LocalUsageSnapshot snapshot() {
  auto snap = scan_local_usage_core(90, std::nullopt, tree().codex_roots);
  if (!snap) std::abort();
  return std::move(*snap);
}

void SnapshotCold(benchmark::State& state) {
  CpuClock cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    clear_scan_caches();
    state.ResumeTiming();
    cpu.start();
    state.counters["tokens"] = static_cast<double>(snapshot().totals.last30_days_tokens);
    cpu.stop();
  }
  report(state, tree().bytes);
}

void SnapshotWarm(benchmark::State& state) {
  snapshot();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    benchmark::DoNotOptimize(snapshot().totals.last30_days_tokens);
    cpu.stop();
  }
}

void PeakMemory(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.counters["peak_rss_MB"] = status_mb("VmHWM:");
  state.counters["start_rss_MB"] = kStartRssMb;
}

BENCHMARK(BareRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseEveryLine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListingCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsColdAgainstParse)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsWarm)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsWarmOneFileGrown)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CommandStatisticsCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CommandStatisticsWarm)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCodexSessionCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCodexSessionWarm)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SnapshotWarm)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsWarmLargeFileGrown)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeakMemory)->Iterations(1);

}  // namespace
}  // namespace local_usage_bench
