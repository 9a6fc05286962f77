// The file panel's reads through the daemon against the same bindings called
// in process: a warm list_workspace_files of the workspace_files_bench
// repository, and a read_workspace_file_preview of a 4 MiB text file, each on
// one persistent authenticated loopback connection to the daemon's server,
// beside a "ping" on it.
//
//   WS_BENCH_REPO=/tmp/include-repo build-release/bench/daemon_files_bench
//
// Goal: each daemon row at most 1.5x its in-process row plus one ping.
// BM_Daemon_FilesMemory: 1,000 calls (the listing and the preview in turn);
// the resident growth from call 100 to call 1,000 (the server runs in this
// process), which should be flat.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bin/tolvex_daemon/server/rpc_params.h"
#include "daemon_fixture.h"
#include "types/json_io.h"

namespace daemon_files_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;

constexpr std::size_t kPreviewBytes = 4 * 1024 * 1024;

std::string bench_repo() {
  const char* root = std::getenv("WS_BENCH_REPO");
  return root ? root : "";
}

// The repository as "w", and a folder of its own with the 4 MiB file as "p".
struct Fixture {
  fs::path preview_dir = fs::temp_directory_path() / ("tolvex-files-bench-" + crypto::uuid_v4());
  std::unique_ptr<bench::DaemonFixture> daemon;

  explicit Fixture(const std::string& repo) {
    fs::create_directories(preview_dir);
    std::string line(99, 'x');
    line += '\n';
    std::ofstream out(preview_dir / "big.txt");
    for (std::size_t written = 0; written < kPreviewBytes; written += line.size()) out << line;
    out.close();
    fs::resize_file(preview_dir / "big.txt", kPreviewBytes);
    daemon = std::make_unique<bench::DaemonFixture>(
        std::vector<std::pair<std::string, std::string>>{{"w", repo}, {"p", preview_dir.string()}});
  }
  ~Fixture() {
    daemon.reset();
    std::error_code ec;
    fs::remove_all(preview_dir, ec);
  }
};

Fixture* fixture(benchmark::State& state) {
  if (bench_repo().empty()) {
    state.SkipWithError("set WS_BENCH_REPO (see workspace_files_bench.cpp)");
    return nullptr;
  }
  static Fixture f(bench_repo());
  return &f;
}

struct Read {
  const char* method;
  const char* params;
};
constexpr Read kList{"list_workspace_files", R"({"workspaceId":"w"})"};
constexpr Read kPreview{"read_workspace_file_preview", R"({"workspaceId":"p","path":"big.txt"})"};

std::string line_of(const Read& read) {
  return std::string(R"({"id":1,"method":")") + read.method + R"(","params":)" + read.params + "}";
}

void run_daemon(benchmark::State& state, const Read& read) {
  auto* f = fixture(state);
  if (!f) return;
  const std::string line = line_of(read);
  f->daemon->client->call(line);  // warm
  std::size_t bytes = 0;
  for (auto _ : state) bytes += f->daemon->client->call(line).size();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void run_in_process(benchmark::State& state, const Read& read) {
  auto* f = fixture(state);
  if (!f) return;
  const auto* binding = f->daemon->binder.find(read.method);
  auto params = types::parse_json_text(read.params).value();
  (void)binding->run(daemon::rpc_params::ParamsReader(params));  // warm
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = binding->run(daemon::rpc_params::ParamsReader(params));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    bytes += answer->text().size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DaemonPing(benchmark::State& state) {
  auto* f = fixture(state);
  if (!f) return;
  for (auto _ : state) benchmark::DoNotOptimize(f->daemon->client->call(R"({"id":1,"method":"ping"})"));
  state.SetItemsProcessed(state.iterations());
}
void BM_Daemon_ListFiles(benchmark::State& s) { run_daemon(s, kList); }
void BM_InProcess_ListFiles(benchmark::State& s) { run_in_process(s, kList); }
void BM_Daemon_Preview4MiB(benchmark::State& s) { run_daemon(s, kPreview); }
void BM_InProcess_Preview4MiB(benchmark::State& s) { run_in_process(s, kPreview); }

void BM_Daemon_FilesMemory(benchmark::State& state) {
  auto* f = fixture(state);
  if (!f) return;
  const std::string lines[] = {line_of(kList), line_of(kPreview)};
  std::size_t at_100 = 0, at_1000 = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(f->daemon->client->call(lines[i % 2]));
      if (i == 99) at_100 = bench::resident_kib();
    }
    at_1000 = bench::resident_kib();
  }
  state.counters["rss_kib_at_100"] = static_cast<double>(at_100);
  state.counters["rss_growth_kib_100_to_1000"] = static_cast<double>(at_1000 > at_100 ? at_1000 - at_100 : 0);
}

BENCHMARK(BM_DaemonPing)->UseRealTime();
BENCHMARK(BM_Daemon_ListFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_ListFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Daemon_Preview4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_Preview4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Daemon_FilesMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daemon_files_bench
