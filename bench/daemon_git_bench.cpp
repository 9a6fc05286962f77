// The git panel's reads through the daemon against the same functions called
// in process: get_git_status (clean and dirty), get_git_commit_history (the
// first page) and list_git_branches, each on one persistent authenticated
// loopback connection to the daemon's server, beside a "ping" on it.
//
//   bench/make_git_bench_repo.sh /tmp/git-bench
//   TOLVEX_BENCH_GIT_REPO=/tmp/git-bench build-release/bench/daemon_git_bench
//
// The in-process rows run the binding the daemon serves, its parameters read
// by the daemon's reader, without the socket: the difference is what the
// protocol costs a remote client. The dirty rows modify 100 tracked files and
// add 20 untracked ones, and put the tree back afterwards.
//
// BM_Daemon_StatusCleanClients: 1 and 8 clients, each on a connection of its
// own and a workspace of its own (copies of the repository, made once by
// `git clone --local`), all calling get_git_status at once; the goal is eight
// clients at least 4x one client's rate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bin/tolvex_daemon/server/rpc_params.h"
#include "core/process.h"
#include "daemon_fixture.h"
#include "types/json_io.h"
#include "utils/git_path.h"

namespace daemon_git_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;

constexpr const char* kToken = "bench-token";

std::string bench_repo() {
  const char* root = std::getenv("TOLVEX_BENCH_GIT_REPO");
  return root ? root : "";
}

void git(const std::string& root, std::vector<std::string> args) {
  args.insert(args.begin(), utils::resolve_git_binary().value().string());
  (void)process::run({.argv = std::move(args), .cwd = root});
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
    for (int i = 0; i < 20; ++i)
      std::ofstream(fs::path(root) / ("untracked_" + std::to_string(i) + ".txt")) << "new line\nanother\n";
  }
  ~DirtyTree() {
    git(root, {"checkout", "-q", "--", "."});
    git(root, {"clean", "-q", "-f"});
  }
};

constexpr int kClients = 8;

// The bench repository as "w1", and its copies "c0".."c7" for the clients' rows.
struct Fixture : bench::DaemonFixture {
  explicit Fixture(const std::string& repo) : bench::DaemonFixture(workspaces(repo)) {}
  static std::vector<std::pair<std::string, std::string>> workspaces(const std::string& repo) {
    std::vector<std::pair<std::string, std::string>> out{{"w1", repo}};
    for (int i = 0; i < kClients; ++i) {
      std::string copy = repo;
      copy += "-copy";
      copy += std::to_string(i);
      if (!fs::exists(copy)) {
        git(fs::path(repo).parent_path().string(), {"clone", "-q", "--local", repo, copy});
        // The stat data of the files checked out in the clone's last second, as
        // the first `git status` in it would record them.
        git(copy, {"update-index", "-q", "--refresh"});
      }
      out.emplace_back("c" + std::to_string(i), copy);
    }
    return out;
  }
};

Fixture* fixture(benchmark::State& state) {
  if (bench_repo().empty()) {
    state.SkipWithError("set TOLVEX_BENCH_GIT_REPO (bench/make_git_bench_repo.sh)");
    return nullptr;
  }
  static Fixture f(bench_repo());
  return &f;
}

struct Read {
  const char* method;
  const char* params;
};
constexpr Read kReads[] = {
    {"get_git_status", R"({"workspaceId":"w1"})"},
    {"get_git_commit_history", R"({"workspaceId":"w1"})"},
    {"list_git_branches", R"({"workspaceId":"w1"})"},
};

void run_daemon(benchmark::State& state, const Read& read) {
  auto* f = fixture(state);
  if (!f) return;
  const std::string line = std::string(R"({"id":1,"method":")") + read.method + R"(","params":)" + read.params + "}";
  std::size_t bytes = 0;
  for (auto _ : state) bytes += f->client->call(line).size();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void run_in_process(benchmark::State& state, const Read& read) {
  auto* f = fixture(state);
  if (!f) return;
  const auto* binding = f->binder.find(read.method);
  auto params = types::parse_json_text(read.params).value();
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
  for (auto _ : state) benchmark::DoNotOptimize(f->client->call(R"({"id":1,"method":"ping"})"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DaemonPing)->UseRealTime();

void BM_Daemon_StatusClean(benchmark::State& s) { run_daemon(s, kReads[0]); }
void BM_InProcess_StatusClean(benchmark::State& s) { run_in_process(s, kReads[0]); }
void BM_Daemon_StatusDirty(benchmark::State& s) {
  if (bench_repo().empty()) return run_daemon(s, kReads[0]);
  DirtyTree dirty(bench_repo());
  run_daemon(s, kReads[0]);
}
void BM_InProcess_StatusDirty(benchmark::State& s) {
  if (bench_repo().empty()) return run_in_process(s, kReads[0]);
  DirtyTree dirty(bench_repo());
  run_in_process(s, kReads[0]);
}
void BM_Daemon_HistoryFirstPage(benchmark::State& s) { run_daemon(s, kReads[1]); }
void BM_InProcess_HistoryFirstPage(benchmark::State& s) { run_in_process(s, kReads[1]); }
void BM_Daemon_Branches(benchmark::State& s) { run_daemon(s, kReads[2]); }
void BM_InProcess_Branches(benchmark::State& s) { run_in_process(s, kReads[2]); }
BENCHMARK(BM_Daemon_StatusClean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_StatusClean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Daemon_StatusDirty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_StatusDirty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Daemon_HistoryFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_HistoryFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Daemon_Branches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess_Branches)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each thread its own connection and workspace.
void BM_Daemon_StatusCleanClients(benchmark::State& state) {
  auto* f = fixture(state);
  if (!f) return;
  auto client = f->connect();
  const std::string line = R"({"id":1,"method":"get_git_status","params":{"workspaceId":"c)" +
                           std::to_string(state.thread_index()) + "\"}}";
  for (auto _ : state) benchmark::DoNotOptimize(client->call(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Daemon_StatusCleanClients)->Threads(1)->Threads(kClients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daemon_git_bench
