// The daemon's notifications relayed to a browser: 100,000 app-server
// notifications published on the daemon's event hub (a stand-in for a busy
// agent: the daemon's server, hub and web service in this process, no agent
// behind them) and read to the end (a) by an authenticated control connection
// to the daemon's port and (b) by a /ws client of the web service, each
// reading on a thread of its own. The producer keeps at most 1,536
// notifications ahead of the reader (the hub holds 2,048), so none is lost
// to lag and the rate is the whole path's.
//
// Goal: (b) at 80% of (a)'s rate.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/local_stream.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "bin/tolvex_daemon/server/web/runtime.h"
#include "notification_counter.h"

namespace web_relay_bench {
namespace {

using namespace tolvex;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr const char* kToken = "bench-token";
constexpr const char* kWebToken = "bench-web-token-0123456789";
constexpr std::uint64_t kNotifications = 100'000;

// A reader counts the notifications it has taken, on its own thread.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::uint64_t lines() const = 0;
};

// A control connection: the auth answer first, then one line per notification.
class DirectReader final : public Reader {
 public:
  explicit DirectReader(std::uint16_t port) : counter_(port, kToken) {}
  std::uint64_t lines() const override { return counter_.lines(); }

 private:
  bench::NotificationCounter counter_;
};

// A /ws client: the ready message first, then one message per notification.
class WsReader final : public Reader {
 public:
  explicit WsReader(std::uint16_t port) : ws_(io_) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1:" + std::to_string(port), std::string("/ws?token=") + kWebToken);
    beast::flat_buffer ready;
    ws_.read(ready);
    thread_ = std::thread([this] {
      beast::flat_buffer buffer;
      boost::system::error_code ec;
      for (;;) {
        ws_.read(buffer, ec);
        if (ec) return;
        buffer.clear();
        lines_.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  ~WsReader() override {
    boost::system::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
  }
  std::uint64_t lines() const override { return lines_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> lines_{0};
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  std::thread thread_;
};

struct Daemon {
  Daemon() {
    auto bindings = std::make_shared<daemon::MethodBindings>();
    server = std::make_unique<daemon::DaemonServer>(
        daemon::DaemonConfig{.listen = "127.0.0.1:0", .token = kToken, .data_dir = {}}, bindings, hub, router);
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
    web.rpc_endpoint = "127.0.0.1:" + std::to_string(server->port());
    web.token = kToken;
    web.io = &server->io_context();
    web.open_link = server->local_link_opener();  // as the daemon's program sets it
    // Port 0: the system's choice, answered as webPort.
    web.any_port = true;
    auto started = daemon::web::start_web_service(web, 0, std::string(kWebToken));
    if (!started) throw std::runtime_error(started.error());
    if (!started->web_port) throw std::runtime_error("no web port");
    web_port = *started->web_port;
  }
  ~Daemon() {
    daemon::web::stop_web_service(web);
    server.reset();
  }
  std::shared_ptr<daemon::DaemonEventHub> hub = std::make_shared<daemon::DaemonEventHub>();
  std::shared_ptr<daemon::ClaudePtyConnectionRouter> router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  std::unique_ptr<daemon::DaemonServer> server;
  daemon::WebServiceRuntime web;
  std::uint16_t web_port = 0;
};

// A delta of an agent's message, as a Codex turn streams them.
event_sink::AppServerEvent delta(std::uint64_t i) {
  nlohmann::json message = {{"method", "item/agentMessage/delta"},
                            {"params",
                             {{"threadId", "thread-1"},
                              {"turnId", "turn-1"},
                              {"itemId", "item-1"},
                              {"delta", "token " + std::to_string(i) + " of the answer "}}}};
  return event_sink::AppServerEvent{.workspace_id = "ws", .message = std::move(message), .params_text = {}};
}

void relay(benchmark::State& state, Daemon& daemon, const Reader& reader) {
  for (auto _ : state) {
    const auto before = reader.lines();
    auto behind = [&](std::uint64_t i) { return i - std::min<std::uint64_t>(i, reader.lines() - before); };
    for (std::uint64_t i = 0; i < kNotifications; ++i) {
      if (behind(i) > 1536)
        while (behind(i) > 1152) std::this_thread::sleep_for(std::chrono::microseconds(20));
      daemon.hub->publish(delta(i));
    }
    while (reader.lines() - before < kNotifications) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNotifications));
}

void Relay_A_DaemonConnection(benchmark::State& state) {
  Daemon daemon;
  DirectReader reader(daemon.server->port());
  relay(state, daemon, reader);
}
void Relay_B_WebSocket(benchmark::State& state) {
  Daemon daemon;
  WsReader reader(daemon.web_port);
  relay(state, daemon, reader);
}
BENCHMARK(Relay_A_DaemonConnection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Relay_B_WebSocket)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace web_relay_bench
