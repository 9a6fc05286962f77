// The daemon's protocol cost: "ping" round trips on an authenticated loopback
// connection against a bare Asio line echo over the same kind of socket, with
// one client and with eight; and the idle resident memory of the daemon
// program with an empty data folder and one authenticated connection.
//
// Goals: a ping round trip at most twice the echo's; idle VmRSS at most 20 MB.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio.hpp>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/process.h"

namespace {

using namespace tolvex;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr const char* kToken = "bench-token";

// A blocking line client, one per benchmark thread.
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
    while (true) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string reply = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return reply;
      }
      char chunk[4096];
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("recv");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// The daemon's server, in this process.
struct DaemonFixture {
  DaemonFixture() {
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

DaemonFixture& daemon_fixture() {
  static DaemonFixture fixture;
  return fixture;
}
EchoServer& echo_fixture() {
  static EchoServer server;
  return server;
}

void BM_DaemonPing(benchmark::State& state) {
  Client client(daemon_fixture().server->port());
  client.call(std::string(R"({"id":0,"method":"auth","params":")") + kToken + "\"}");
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

// The daemon program itself, idle with one authenticated connection.
void BM_DaemonIdleRss(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("tolvex-bench-" + crypto::uuid_v4());
  std::filesystem::create_directories(dir);
  auto binary = std::filesystem::path(TOLVEX_BINARY_DIR) / "src" / "tolvex_daemon";
  long rss = -1;
  for (auto _ : state) {
    auto environment = env::snapshot();
    environment["TOLVEX_DAEMON_TOKEN"] = kToken;
    std::uint16_t port = 0;
    {
      asio::io_context io;
      tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      port = probe.local_endpoint().port();
    }
    auto child = process::Child::spawn({.argv = {binary.string(), "--listen", "127.0.0.1:" + std::to_string(port),
                                                 "--data-dir", dir.string()},
                                        .env = environment,
                                        .stdout_mode = process::Stdio::Null});
    if (!child) {
      state.SkipWithError(child.error().c_str());
      break;
    }
    process::LineReader err((*child)->take_stderr());
    while (auto line = err.next_line(core::Deadline::after(std::chrono::seconds(60))))
      if (line->rfind("tolvex_daemon listening on ", 0) == 0) break;
    Client client(port);
    client.call(std::string(R"({"id":0,"method":"auth","params":")") + kToken + "\"}");
    client.call(R"({"id":1,"method":"ping"})");
    rss = vm_rss_kb((*child)->pid());
    (*child)->kill();
  }
  state.counters["VmRSS_kB"] = static_cast<double>(rss);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DaemonIdleRss)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
