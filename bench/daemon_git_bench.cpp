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
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_params.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "command_registry/binder.h"
#include "core/crypto.h"
#include "core/process.h"
#include "program/commands.h"
#include "program/context.h"
#include "state/app_state.h"
#include "types/json_io.h"
#include "utils/git_path.h"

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

// A blocking line client.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~Client() { ::close(fd_); }
  std::string call(const std::string& line) {
    std::string out = line + "\n";
    for (std::size_t sent = 0; sent < out.size();) {
      auto n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<std::size_t>(n);
    }
    for (;;) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string reply = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return reply;
      }
      char chunk[65536];
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("recv");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// The daemon's program bindings over a data folder with the bench repository
// registered as "w1", served on loopback; the same binder for the in-process rows.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tolvex-git-bench-" + crypto::uuid_v4());
  std::shared_ptr<state::AppState> state;
  command_registry::Binder binder;
  std::shared_ptr<daemon::DaemonEventHub> hub = std::make_shared<daemon::DaemonEventHub>();
  std::shared_ptr<daemon::ClaudePtyConnectionRouter> router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  std::unique_ptr<daemon::DaemonServer> server;
  std::unique_ptr<Client> client;

  explicit Fixture(const std::string& repo) {
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "workspaces.json") << R"([{"id":"w1","name":"w1","path":")" << repo << R"("}])";
    state = state::AppState::load(dir / "data");
    program::ProgramContext context;
    context.kind = program::ProgramKind::Daemon;
    context.state = state;
    if (!program::register_backend_commands(binder, context)) throw std::runtime_error("bindings");
    auto methods = std::make_shared<daemon::MethodBindings>();
    if (!daemon::register_daemon_methods(*methods, binder)) throw std::runtime_error("methods");
    server = std::make_unique<daemon::DaemonServer>(
        daemon::DaemonConfig{.listen = "127.0.0.1:0", .token = kToken, .data_dir = dir / "data"}, methods, hub, router);
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
    client = std::make_unique<Client>(server->port());
    client->call(std::string(R"({"id":0,"method":"auth","params":")") + kToken + "\"}");
  }
  ~Fixture() {
    client.reset();
    server.reset();
    fs::remove_all(dir);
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

}  // namespace
