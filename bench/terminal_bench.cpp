// Terminal output throughput beside a bare reader of the same kind of pty,
// and the cost of opening and closing shell terminals in a row.
//
//   build/bench/terminal_bench --benchmark_counters_tabular=true
//
// The throughput goal: the terminal delivers at least 80% of the bare
// reader's bytes per second, each event whole UTF-8.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "platform/pty.h"
#include "terminal/terminals.h"
#include "types/app_settings.h"

namespace terminal_bench {
namespace {

using namespace tolvex;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 64u << 20;

// 64 MB of mixed one- to four-byte characters and no line feeds, so the
// terminal passes it through unchanged.
const fs::path& big_file() {
  static const fs::path path = [] {
    auto file = fs::temp_directory_path() / ("tolvex-terminal-bench-" + std::to_string(::getpid()) + ".txt");
    std::string unit = "plain ascii text, caf\xC3\xA9, \xE2\x82\xAC sign, \xF0\x9F\x98\x80 face; ";
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
    return file;
  }();
  return path;
}

std::size_t fd_count() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (auto* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

class CountingSink final : public event_sink::EventSink {
 public:
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> events{0};
  std::atomic<std::size_t> broken{0};
  void emit_app_server_event(event_sink::AppServerEvent) override {}
  void emit_terminal_output(event_sink::TerminalOutput output) override {
    bytes += output.data.size();
    ++events;
    if (!unicode::is_valid_utf8(output.data)) ++broken;
  }
};

terminal::TerminalEnvironment bench_env(std::shared_ptr<CountingSink> sink, const std::string& cwd) {
  terminal::TerminalEnvironment env;
  env.workspace_path = [cwd](const std::string&) { return std::optional<std::string>(cwd); };
  env.settings = [] {
    types::AppSettings s;
    s.terminal_shell_path = "/bin/sh";
    return s;
  };
  env.remote_mode = [] { return false; };
  env.sink = std::move(sink);
  return env;
}

void BM_TerminalCat(benchmark::State& state) {
  const auto& file = big_file();
  auto registry = std::make_shared<terminal::TerminalRegistry>();
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    auto env = bench_env(sink, file.parent_path().string());
    if (!terminal::terminal_open(*registry, env, {.workspace_id = "w", .terminal_id = "t", .cols = 200, .rows = 50})) {
      state.SkipWithError("open failed");
      return;
    }
    auto session = registry->sessions.with([](auto& map) { return map.begin()->second; });
    auto start = std::chrono::steady_clock::now();
    (void)terminal::terminal_write(*registry, "w", "t", "exec cat '" + file.string() + "'\n");
    while (session->lifecycle->alive) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    state.counters["events"] = static_cast<double>(sink->events);
    state.counters["bytes_per_event"] = static_cast<double>(sink->bytes) / static_cast<double>(sink->events);
    state.counters["split_events"] = static_cast<double>(sink->broken);
    state.counters["MB/s"] = static_cast<double>(sink->bytes) / took.count() / 1e6;
    (void)terminal::terminal_close(*registry, "w", "t");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_TerminalCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same file through a pty read by a plain loop, as fast as reading it can be.
void BM_BarePtyReader(benchmark::State& state) {
  const auto& file = big_file();
  for (auto _ : state) {
    auto pty = platform::Pty::open({.cols = 200, .rows = 50});
    auto child = process::Child::spawn({.argv = {"cat", file.string()}, .pty_slave = pty->slave_path()});
    auto fd = pty->dup_master();
    if (!pty || !child || !fd) {
      state.SkipWithError("spawn failed");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    std::size_t reads = 0;
    char buffer[8192];
    for (;;) {
      auto n = ::read(fd->get(), buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      ++reads;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["MB/s"] = static_cast<double>(total) / took.count() / 1e6;
    (void)(*child)->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BarePtyReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 shell terminals opened and closed in a row: every child reaped, no fd
// left, memory flat.
void BM_OpenClose200(benchmark::State& state) {
  auto registry = std::make_shared<terminal::TerminalRegistry>();
  auto sink = std::make_shared<CountingSink>();
  auto env = bench_env(sink, fs::temp_directory_path().string());
  // One round first, so what is made once (thread pools, caches) is not counted.
  (void)terminal::terminal_open(*registry, env, {.workspace_id = "w", .terminal_id = "warm"});
  (void)terminal::terminal_close(*registry, "w", "warm");
  for (auto _ : state) {
    auto fds = fd_count();
    auto rss = rss_kb();
    for (int i = 0; i < 200; ++i) {
      auto id = "t" + std::to_string(i);
      if (!terminal::terminal_open(*registry, env, {.workspace_id = "w", .terminal_id = id})) {
        state.SkipWithError("open failed");
        return;
      }
      (void)terminal::terminal_close(*registry, "w", id);
    }
    // Readers end once their pty closes; give them the moment that takes.
    for (int i = 0; i < 200 && fd_count() > fds; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.counters["fds_left"] = static_cast<double>(fd_count()) - static_cast<double>(fds);
    state.counters["rss_growth_kb"] = static_cast<double>(rss_kb() - rss);
    state.counters["children_left"] = static_cast<double>(process::list_descendants(::getpid()).size());
  }
}
BENCHMARK(BM_OpenClose200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace terminal_bench
