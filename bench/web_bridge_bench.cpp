// The web service's bridges against the daemon's own port, calling
// get_codex_config_path on the real tolvex_daemon: (a) on one logged-in daemon
// connection, (b) with connect, log-in, call and close per call, (c) through
// /api/rpc on a keep-alive HTTP connection, (d) over /ws; each with one
// client and with eight. Resident memory of the daemon is reported after each.
//
// Goals: (c) adds at most 150 us to (a)'s median and keeps half of (a)'s
// eight-client rate; (d) within 1.3x of (a)'s median; memory flat over
// 10,000 calls (e).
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

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/env.h"
#include "core/process.h"

namespace web_bridge_bench {
namespace {

using namespace tolvex;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Drives one daemon process, started on first use and shared by every benchmark and thread here.
// Its constructor reads the daemon's port from stderr, logs in there and starts the web service
// over that connection, so both ports are known before anything is timed. Plain sockets carry the
// line protocol and HTTP, while Beast carries the WebSocket. Each client sends a call and waits
// for its answer before sending the next.
constexpr const char* kToken = "bench-token";
constexpr const char* kWebToken = "bench-web-token-0123456789";
// Holds no line feed: call_line adds one, while HTTP frames the text by Content-Length and the
// WebSocket by message. The fixed id suffices because a connection has one call under way at a
// time.
const std::string kCall = R"({"id":1,"method":"get_codex_config_path"})";

// The caller owns the returned descriptor and has to close it.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Turns off Nagle's algorithm, so a small request leaves at once instead of waiting for an
  // acknowledgement that would distort the latency.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  return fd;
}

// A blocking connection that owns its descriptor. Bytes received past the end of one message stay
// in buffer_ for the next read, so a Socket belongs to one thread.
class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(connect_to(port)) {}
  ~Socket() { ::close(fd_); }
  void send(const std::string& out) {
    for (std::size_t sent = 0; sent < out.size();) {
      // The kernel may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into an error return instead of a SIGPIPE that would end the process.
      auto n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<std::size_t>(n);
    }
  }
  // Reads until `done(buffer)` gives the length of a whole message.
  template <class Done>
  std::string read(Done done) {
    while (true) {
      // The buffer is tried before recv, so a message already held whole is returned without
      // blocking. A length of 0 means not complete yet. With "a\nbc" buffered, read_line's test
      // gives 2, "a\n" is taken and "bc" stays.
      if (auto n = done(buffer_)) {
        std::string message = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return message;
      }
      char chunk[8192];
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the peer closed; that throws too, so a partial message is never returned.
      if (n <= 0) throw std::runtime_error("recv");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::string read_line() {
    auto line = read([](const std::string& b) -> std::size_t {
      auto at = b.find('\n');
      // Counting the line feed also makes an empty line length 1, distinct from the 0 that asks
      // for more bytes.
      return at == std::string::npos ? 0 : at + 1;
    });
    line.pop_back();
    return line;
  }
  // Returns the next line whatever its id, so every earlier answer must already have been read.
  std::string call_line(const std::string& line) {
    send(line + "\n");
    return read_line();
  }

 private:
  int fd_;
  std::string buffer_;
};

// Gives -1 if the process has no readable status or VmRSS line. In "VmRSS:   5120 kB", stol skips
// the blanks and stops at the unit, giving 5120.
long vm_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The built daemon with its web service started.
struct WebDaemon {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tolvex-bench-" + crypto::uuid_v4());
  std::unique_ptr<process::Child> child;
  // Both bound at port 0 by the daemon, which names what it got.
  std::uint16_t port = 0;
  std::uint16_t web_port = 0;

  WebDaemon() {
    std::filesystem::create_directories(dir);
    auto binary = std::filesystem::path(TOLVEX_BINARY_DIR) / "src" / "tolvex_daemon";
    auto environment = env::snapshot();
    // Must be the same token that logged_in sends.
    environment["TOLVEX_DAEMON_TOKEN"] = kToken;
    environment["CODEX_HOME"] = (dir / "codex").string();
    auto spawned = process::Child::spawn({.argv = {binary.string(), "--listen", "127.0.0.1:0", "--web-any-port",
                                                   "--data-dir", dir.string()},
                                          .env = environment,
                                          .stdout_mode = process::Stdio::Null});
    if (!spawned) throw std::runtime_error(spawned.error());
    child = std::move(*spawned);
    process::LineReader err(child->take_stderr());
    constexpr std::string_view kListening = "tolvex_daemon listening on 127.0.0.1:";
    // The deadline is made anew for each line, so the 60 seconds limit the wait for one line, not
    // the whole start.
    while (auto line = err.next_line(core::Deadline::after(std::chrono::seconds(60))))
      if (line->starts_with(kListening)) {
        port = static_cast<std::uint16_t>(std::stoul(line->substr(kListening.size())));
        break;
      }
    // Still 0 when the lines ended or timed out before the listening line came.
    if (port == 0) throw std::runtime_error("the daemon named no port");
    // This connection closes when the constructor returns; the benchmarks rely on the web service
    // running on after that.
    auto control = logged_in();
    auto answer = nlohmann::json::parse(control->call_line(
        std::string(R"({"id":2,"method":"start_web_server","params":{"port":0,"token":")") + kWebToken + R"("}})"));
    web_port = answer["result"]["webPort"].get<std::uint16_t>();
  }
  ~WebDaemon() {
    child->kill();
    std::filesystem::remove_all(dir);
  }
  std::unique_ptr<Socket> logged_in() const {
    auto socket = std::make_unique<Socket>(port);
    // Reading the log-in answer here keeps it from being taken for the answer to the first call.
    socket->call_line(std::string(R"({"id":0,"method":"auth","params":")") + kToken + "\"}");
    return socket;
  }
};

WebDaemon& daemon_fixture() {
  // Built by the first caller while other threads wait, as C++ guarantees for a local static, and
  // destroyed at program exit.
  static WebDaemon daemon;
  return daemon;
}

void report_rss(benchmark::State& state) {
  state.counters["daemon_VmRSS_kB"] = static_cast<double>(vm_rss_kb(daemon_fixture().child->pid()));
}

void BM_A_DaemonConnection(benchmark::State& state) {
  // Runs once in each benchmark thread, so eight threads mean eight connections.
  auto socket = daemon_fixture().logged_in();
  for (auto _ : state) benchmark::DoNotOptimize(socket->call_line(kCall));
  state.SetItemsProcessed(state.iterations());
  // Counters are summed over threads: eight reports of 50,000 kB would show as 400,000.
  if (state.thread_index() == 0) report_rss(state);
}
// Real time is used because a client mostly waits for the daemon, which its own CPU time would not
// show.
BENCHMARK(BM_A_DaemonConnection)->Threads(1)->Threads(8)->UseRealTime();

void BM_B_ConnectPerCall(benchmark::State& state) {
  for (auto _ : state) {
    // The socket is destroyed at the end of each pass, so closing is timed as well.
    auto socket = daemon_fixture().logged_in();
    benchmark::DoNotOptimize(socket->call_line(kCall));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_B_ConnectPerCall)->Threads(1)->Threads(8)->UseRealTime();

void BM_C_ApiRpcKeepAlive(benchmark::State& state) {
  auto& daemon = daemon_fixture();
  Socket socket(daemon.web_port);
  const std::string request = "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(daemon.web_port) +
                              "\r\nAuthorization: Bearer " + kWebToken +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(kCall.size()) + "\r\n\r\n" + kCall;
  auto whole_response = [](const std::string& b) -> std::size_t {
    auto end = b.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    auto at = b.find("Content-Length: ");
    if (at == std::string::npos || at > end) throw std::runtime_error("no length");
    std::size_t length = std::stoul(b.substr(at + 16));
    // With the blank line found at 100 and a length of 42, the message is whole at 100 + 4 + 42 =
    // 146 bytes; until then 0 asks for more.
    return b.size() >= end + 4 + length ? end + 4 + length : 0;
  };
  for (auto _ : state) {
    socket.send(request);
    benchmark::DoNotOptimize(socket.read(whole_response));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) report_rss(state);
}
BENCHMARK(BM_C_ApiRpcKeepAlive)->Threads(1)->Threads(8)->UseRealTime();

void BM_D_WebSocket(benchmark::State& state) {
  auto& daemon = daemon_fixture();
  asio::io_context io;
  beast::websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), daemon.web_port));
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1:" + std::to_string(daemon.web_port), std::string("/ws?token=") + kWebToken);
  beast::flat_buffer buffer;
  // Left unread, this message would pass for the first answer, and every later read would be one
  // behind.
  ws.read(buffer);  // the ready message
  ws.text(true);
  for (auto _ : state) {
    ws.write(asio::buffer(kCall));
    // A read appends to the buffer, so without this the answers would pile up; the allocated space
    // is kept for reuse.
    buffer.clear();
    ws.read(buffer);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) report_rss(state);
}
BENCHMARK(BM_D_WebSocket)->Threads(1)->Threads(8)->UseRealTime();

// Memory over 10,000 calls through each bridge: /api/rpc with a fresh
// connection per 10 calls (sessions are let go), /ws on one socket, and a
// socket opened and closed per 10 calls (relays and their daemon
// connections are let go). A first round warms the allocator; the
// growth over the second is what a leak would show.
void BM_E_MemoryOverCalls(benchmark::State& state) {
  auto& daemon = daemon_fixture();
  const std::string request = "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(daemon.web_port) +
                              "\r\nAuthorization: Bearer " + kWebToken +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(kCall.size()) + "\r\n\r\n" + kCall;
  auto whole_response = [](const std::string& b) -> std::size_t {
    auto end = b.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    auto at = b.find("Content-Length: ");
    if (at == std::string::npos || at > end) throw std::runtime_error("no length");
    std::size_t length = std::stoul(b.substr(at + 16));
    return b.size() >= end + 4 + length ? end + 4 + length : 0;
  };
  asio::io_context io;
  auto open_ws = [&] {
    auto ws = std::make_unique<beast::websocket::stream<tcp::socket>>(io);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), daemon.web_port));
    ws->next_layer().set_option(tcp::no_delay(true));
    ws->handshake("127.0.0.1:" + std::to_string(daemon.web_port), std::string("/ws?token=") + kWebToken);
    beast::flat_buffer ready;
    ws->read(ready);
    ws->text(true);
    return ws;
  };
  auto ws_call = [](beast::websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.write(asio::buffer(kCall));
    ws.read(buffer);
  };
  // Each of the three parts makes 10,000 calls, so a round is 30,000 calls.
  auto round = [&] {
    for (int i = 0; i < 1000; ++i) {
      Socket socket(daemon.web_port);
      for (int j = 0; j < 10; ++j) {
        socket.send(request);
        benchmark::DoNotOptimize(socket.read(whole_response));
      }
    }
    auto kept = open_ws();
    for (int i = 0; i < 10000; ++i) ws_call(*kept);
    // Performs the WebSocket closing handshake, so the peer has answered the close before the next
    // part begins.
    kept->close(beast::websocket::close_code::normal);
    for (int i = 0; i < 1000; ++i) {
      auto ws = open_ws();
      for (int j = 0; j < 10; ++j) ws_call(*ws);
      ws->close(beast::websocket::close_code::normal);
    }
  };
  auto pid = daemon.child->pid();
  for (auto _ : state) {
    round();
    // Taken after the warm-up round, so only what the second, identical round adds counts as
    // growth.
    long before = vm_rss_kb(pid);
    round();
    long after = vm_rss_kb(pid);
    state.counters["VmRSS_before_kB"] = static_cast<double>(before);
    state.counters["VmRSS_after_kB"] = static_cast<double>(after);
    state.counters["VmRSS_growth_kB"] = static_cast<double>(after - before);
  }
}
BENCHMARK(BM_E_MemoryOverCalls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace web_bridge_bench
