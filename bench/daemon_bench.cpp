// The daemon's protocol cost: "ping" round trips on an authenticated loopback
// connection against a bare Asio line echo over the same kind of socket, with
// one client and with eight; the idle resident memory of the daemon program
// with an empty data folder and one authenticated connection; and a burst of
// Codex thread lists (each waiting on the blocking pool it runs on, two deep)
// beyond the pool's threads, with a cheap call sent after it.
//
// Goals: a ping round trip at most twice the echo's; idle VmRSS at most 20 MB;
// the burst answered within a few single-call times, every list whole, and the
// cheap call answered as soon as the burst is.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/process.h"
#include "daemon_fixture.h"

namespace daemon_bench {
namespace {

using namespace tolvex;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

using Client = bench::LineCaller;
constexpr const char* kToken = bench::kBenchToken;

// The daemon's server, in this process.
struct CoreDaemon {
  CoreDaemon() {
    auto bindings = std::make_shared<daemon::MethodBindings>();
    if (!daemon::register_core_methods(*bindings)) throw std::runtime_error("methods");
    server = std::make_unique<daemon::DaemonServer>(
        daemon::DaemonConfig{.listen = "127.0.0.1:0", .token = kToken, .data_dir = {}}, bindings, hub, router);
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
  }
  std::shared_ptr<daemon::DaemonEventHub> hub = std::make_shared<daemon::DaemonEventHub>();
  std::shared_ptr<daemon::ClaudePtyConnectionRouter> router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  std::unique_ptr<daemon::DaemonServer> server;
};

// A bare line echo on one Asio thread, the floor for any line protocol.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~EchoServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    void read() {
      asio::async_read_until(socket, asio::dynamic_buffer(in), '\n',
                             [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                               if (ec) return;
                               self->out = self->in.substr(0, n);
                               self->in.erase(0, n);
                               asio::async_write(self->socket, asio::buffer(self->out),
                                                 [self](boost::system::error_code ec2, std::size_t) {
                                                   if (!ec2) self->read();
                                                 });
                             });
    }
    tcp::socket socket;
    std::string in, out;
  };
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        socket.set_option(tcp::no_delay(true));
        std::make_shared<Session>(std::move(socket))->read();
      }
      accept();
    });
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

CoreDaemon& daemon_fixture() {
  static CoreDaemon fixture;
  return fixture;
}
EchoServer& echo_fixture() {
  static EchoServer server;
  return server;
}

void BM_DaemonPing(benchmark::State& state) {
  Client client(daemon_fixture().server->port());
  client.authenticate();
  const std::string ping = R"({"id":1,"method":"ping"})";
  for (auto _ : state) benchmark::DoNotOptimize(client.call(ping));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DaemonPing)->Threads(1)->Threads(8)->UseRealTime();

void BM_BareAsioEcho(benchmark::State& state) {
  Client client(echo_fixture().port());
  // The same request text, so both move the same bytes.
  const std::string ping = R"({"id":1,"method":"ping"})";
  for (auto _ : state) benchmark::DoNotOptimize(client.call(ping));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAsioEcho)->Threads(1)->Threads(8)->UseRealTime();

long vm_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The built daemon program on a free loopback port and its own data folder.
struct DaemonChild {
  std::unique_ptr<process::Child> child;
  std::uint16_t port = 0;
  std::string error;

  DaemonChild(const std::filesystem::path& dir, const std::map<std::string, std::string>& extra_env = {}) {
    auto binary = std::filesystem::path(TOLVEX_BINARY_DIR) / "src" / "tolvex_daemon";
    auto environment = env::snapshot();
    environment["TOLVEX_DAEMON_TOKEN"] = kToken;
    for (const auto& [name, value] : extra_env) environment[name] = value;
    {
      asio::io_context io;
      tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      port = probe.local_endpoint().port();
    }
    auto spawned = process::Child::spawn({.argv = {binary.string(), "--listen", "127.0.0.1:" + std::to_string(port),
                                                   "--data-dir", dir.string()},
                                          .env = environment,
                                          .stdout_mode = process::Stdio::Null});
    if (!spawned) {
      error = spawned.error();
      return;
    }
    child = std::move(*spawned);
    process::LineReader err(child->take_stderr());
    while (auto line = err.next_line(core::Deadline::after(std::chrono::seconds(60))))
      if (line->rfind("tolvex_daemon listening on ", 0) == 0) return;
    error = "the daemon did not start listening";
  }
  ~DaemonChild() {
    if (child) child->kill();
  }
  std::unique_ptr<Client> connect() const {
    auto client = std::make_unique<Client>(port);
    client->authenticate();
    return client;
  }
};

// The daemon program itself, idle with one authenticated connection.
void BM_DaemonIdleRss(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("tolvex-bench-" + crypto::uuid_v4());
  std::filesystem::create_directories(dir);
  long rss = -1;
  for (auto _ : state) {
    DaemonChild daemon(dir);
    if (!daemon.error.empty()) {
      state.SkipWithError(daemon.error.c_str());
      break;
    }
    auto client = daemon.connect();
    client->call(R"({"id":1,"method":"ping"})");
    rss = vm_rss_kb(daemon.child->pid());
  }
  state.counters["VmRSS_kB"] = static_cast<double>(rss);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DaemonIdleRss)->Iterations(1)->Unit(benchmark::kMillisecond);

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One workspace with an empty Codex home. Each iteration: one list_threads
// alone (the single-call time), then 8 connections with 32 list_threads each
// (256 in flight against the blocking pool's 64 threads) and, once they are
// all written, a get_codex_config_path on a ninth connection. Counters: the
// median single call, and the worst of the iterations for when the last list
// answered, when the cheap call answered (both from the cheap call's
// sending), and how many lists came back without their local scan.
void BM_DaemonNestedBurst(benchmark::State& state) {
  constexpr int kConnections = 8;
  constexpr int kCalls = 32;
  auto dir = std::filesystem::temp_directory_path() / ("tolvex-bench-" + crypto::uuid_v4());
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directories(dir / "codex");
  std::filesystem::create_directories(dir / "ws");
  std::filesystem::create_directories(dir / "home");
  {
    std::ofstream out(dir / "data" / "workspaces.json");
    out << R"([{"id":"w1","name":"w1","path":")" << (dir / "ws").string() << R"("}])";
  }
  DaemonChild daemon(dir / "data", {{"CODEX_HOME", (dir / "codex").string()}, {"HOME", (dir / "home").string()}});
  if (!daemon.error.empty()) {
    state.SkipWithError(daemon.error.c_str());
    std::filesystem::remove_all(dir);
    return;
  }
  const std::string list = R"({"id":1,"method":"list_threads","params":{"workspaceId":"w1"}})";
  std::vector<double> singles;
  double last = 0, cheap_ms = 0;
  int partial = 0;
  for (auto _ : state) {
    auto alone = daemon.connect();
    auto start = std::chrono::steady_clock::now();
    alone->call(list);
    singles.push_back(ms_since(start));

    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < kConnections; ++c) clients.push_back(daemon.connect());
    auto cheap = daemon.connect();
    std::string lines;
    for (int i = 0; i < kCalls; ++i) lines += list + "\n";
    for (auto& c : clients) c->send(lines);
    auto sent = std::chrono::steady_clock::now();
    cheap->send(R"({"id":2,"method":"get_codex_config_path","params":{}})" "\n");
    std::thread cheap_reader([&] {
      cheap->read_line();
      cheap_ms = std::max(cheap_ms, ms_since(sent));
    });
    std::vector<std::thread> readers;
    std::vector<int> partial_of(kConnections, 0);
    for (int c = 0; c < kConnections; ++c)
      readers.emplace_back([&, c] {
        for (int i = 0; i < kCalls; ++i)
          if (clients[c]->read_line().find("partialSource") != std::string::npos) ++partial_of[c];
      });
    for (auto& r : readers) r.join();
    last = std::max(last, ms_since(sent));
    cheap_reader.join();
    int here = 0;
    for (int p : partial_of) here += p;
    partial = std::max(partial, here);
  }
  std::sort(singles.begin(), singles.end());
  state.counters["single_ms"] = singles.empty() ? 0.0 : singles[singles.size() / 2];
  state.counters["burst_last_ms"] = last;
  state.counters["cheap_ms"] = cheap_ms;
  state.counters["partial"] = partial;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DaemonNestedBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daemon_bench
