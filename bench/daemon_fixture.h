#pragma once
// What the daemon benchmarks share: the daemon's program bindings over a data
// folder of their own, served on loopback by the daemon's server in this
// process, a blocking line client on one persistent authenticated
// connection, and the same binder for the in-process rows.
//
//   DaemonFixture f({{"w1", repo}});
//   f.client->call(R"({"id":1,"method":"ping"})");
//   f.binder.find("get_git_status")->run(daemon::rpc_params::ParamsReader(params));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "command_registry/binder.h"
#include "core/crypto.h"
#include "program/commands.h"
#include "program/context.h"
#include "state/app_state.h"

namespace tolvex::bench {

inline constexpr const char* kBenchToken = "bench-token";

// A blocking line client with Nagle off.
class LineCaller {
 public:
  explicit LineCaller(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~LineCaller() { ::close(fd_); }
  LineCaller(const LineCaller&) = delete;
  LineCaller& operator=(const LineCaller&) = delete;

  std::string call(const std::string& line) {
    send(line + "\n");
    return read_line();
  }
  // Sends bytes as they are (several lines at once for a burst).
  void send(const std::string& out) {
    for (std::size_t sent = 0; sent < out.size();) {
      auto n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<std::size_t>(n);
    }
  }
  std::string read_line() {
    for (;;) {
      auto newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        std::string reply = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        return reply;
      }
      scanned_ = buffer_.size();
      char chunk[65536];
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("recv");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void authenticate() { call(std::string(R"({"id":0,"method":"auth","params":")") + kBenchToken + "\"}"); }

 private:
  int fd_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;  // buffer_ holds no line feed before this
};

// The daemon's program over a data folder whose workspace list holds
// `workspaces` (id, folder), served on loopback.
struct DaemonFixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tolvex-daemon-bench-" + crypto::uuid_v4());
  std::shared_ptr<state::AppState> state;
  command_registry::Binder binder;
  std::shared_ptr<daemon::DaemonEventHub> hub = std::make_shared<daemon::DaemonEventHub>();
  std::shared_ptr<daemon::ClaudePtyConnectionRouter> router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  std::unique_ptr<daemon::DaemonServer> server;
  std::unique_ptr<LineCaller> client;

  explicit DaemonFixture(const std::vector<std::pair<std::string, std::string>>& workspaces) {
    std::filesystem::create_directories(dir / "data");
    {
      std::ofstream list(dir / "data" / "workspaces.json");
      list << "[";
      for (std::size_t i = 0; i < workspaces.size(); ++i)
        list << (i ? "," : "") << R"({"id":")" << workspaces[i].first << R"(","name":")" << workspaces[i].first
             << R"(","path":")" << workspaces[i].second << R"("})";
      list << "]";
    }
    state = state::AppState::load(dir / "data");
    program::ProgramContext context;
    context.kind = program::ProgramKind::Daemon;
    context.state = state;
    if (!program::register_backend_commands(binder, context)) throw std::runtime_error("bindings");
    auto methods = std::make_shared<daemon::MethodBindings>();
    if (!daemon::register_daemon_methods(*methods, binder)) throw std::runtime_error("methods");
    server = std::make_unique<daemon::DaemonServer>(
        daemon::DaemonConfig{.listen = "127.0.0.1:0", .token = kBenchToken, .data_dir = dir / "data"}, methods, hub,
        router);
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
    client = connect();
  }
  ~DaemonFixture() {
    client.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Another authenticated connection.
  std::unique_ptr<LineCaller> connect() const {
    auto c = std::make_unique<LineCaller>(server->port());
    c->authenticate();
    return c;
  }
};

// The resident memory of this process, in KiB.
inline std::size_t resident_kib() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace tolvex::bench
