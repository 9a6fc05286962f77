// Remote Claude terminals against a scripted stand-in of the daemon's
// "claude-pty" channel, for what the real daemon cannot make on demand: a
// dropped connection, replays with duplicates and holes, a refused re-auth.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <thread>

#include "core/crypto.h"
#include "core/fd.h"
#include "terminal/terminal_fixture.h"

namespace tolvex::terminal {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

// One accepted connection, read and written a line at a time.
class StubConnection {
 public:
  explicit StubConnection(core::UniqueFd fd) : fd_(std::move(fd)) {}
  std::optional<json> read() {
    auto deadline = testing::hang_deadline();
    while (buffer_.find('\n') == std::string::npos) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, deadline.poll_timeout_ms()) <= 0) return std::nullopt;
      char chunk[4096];
      auto n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    auto nl = buffer_.find('\n');
    auto line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return json_of(line);
  }
  void send(const json& value) {
    auto line = json_text(value) + "\n";
    (void)!::send(fd_.get(), line.data(), line.size(), MSG_NOSIGNAL);
  }
  void reply(const json& request, const json& result) { send(json{{"id", request["id"]}, {"result", result}}); }
  void output(std::uint64_t seq, const std::string& bytes) {
    send(json{{"method", "claude-pty-output"},
              {"params", {{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", "S"}, {"seq", seq},
                          {"dataB64", crypto::base64_encode(bytes)}}}});
  }

 private:
  core::UniqueFd fd_;
  std::string buffer_;
};

// Accepts connections in turn and runs the next script on each; a script's
// end closes its connection.
class StubDaemon {
 public:
  using Script = std::function<void(StubConnection&)>;
  explicit StubDaemon(std::vector<Script> scripts) : scripts_(scripts.begin(), scripts.end()) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_.get(), 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!scripts_.empty()) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, testing::hang_deadline().poll_timeout_ms()) <= 0) return;
        StubConnection c(core::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
        auto script = std::move(scripts_.front());
        scripts_.pop_front();
        script(c);
        ++finished_;
      }
    });
  }
  ~StubDaemon() { thread_.join(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int finished() const { return finished_.load(); }

 private:
  core::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::deque<Script> scripts_;
  std::atomic<int> finished_{0};
  std::thread thread_;
};

void authorize(StubConnection& c) {
  auto auth = c.read();
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["params"], (json{{"channel", "claude-pty"}, {"token", "tok"}}));
  c.reply(*auth, {{"ok", true}, {"channel", "claude-pty"}});
}

// Opens session "S", lease "L"; frame 1 comes before the open's answer.
void open_session(StubConnection& c) {
  authorize(c);
  auto open = c.read();
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)["method"], "claude_pty_open");
  c.output(1, "a");
  c.reply(*open, {{"sessionId", "S"}, {"leaseToken", "L"}, {"currentSeq", 1}, {"replay", json::array()}});
  c.output(2, "b\xE2\x82");
  c.output(2, "b\xE2\x82");  // a duplicate
}

void remote_mode(testing::TerminalProgram& t, const StubDaemon& stub) {
  t.program->state->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = stub.host();
    s.remote_backend_token = "tok";
  });
}

std::vector<std::uint64_t> output_seqs(testing::TerminalProgram& t) {
  std::vector<std::uint64_t> seqs;
  for (const auto& e : t.events->events())
    if (e.name == "terminal-output") seqs.push_back(e.payload["seq"].get<std::uint64_t>());
  return seqs;
}

TEST(RemoteClaudeReplay, ADroppedConnectionAttachesAgainAndShowsEachFrameOnce) {
  testing::TerminalProgram t;
  StubDaemon stub({open_session,
                   [](StubConnection& c) {
                     authorize(c);
                     auto attach = c.read();
                     ASSERT_TRUE(attach);
                     EXPECT_EQ((*attach)["method"], "claude_pty_attach");
                     EXPECT_EQ((*attach)["params"], (json{{"sessionId", "S"}, {"leaseToken", "L"}, {"afterSeq", 2}}));
                     // Live output while the attach is answered waits for the replay.
                     c.output(5, "e");
                     c.output(4, "d");
                     c.reply(*attach, {{"sessionId", "S"}, {"currentSeq", 4},
                                       {"replay", {{{"seq", 3}, {"dataB64", crypto::base64_encode("\xAC" "c")}},
                                                   {{"seq", 4}, {"dataB64", crypto::base64_encode("d")}}}}});
                     auto write = c.read();
                     ASSERT_TRUE(write);
                     EXPECT_EQ((*write)["params"]["dataB64"], crypto::base64_encode("x"));
                     c.reply(*write, {{"ok", true}});
                   },
                   [](StubConnection& c) {
                     authorize(c);
                     auto attach = c.read();
                     ASSERT_TRUE(attach);
                     EXPECT_EQ((*attach)["params"]["afterSeq"], 5);
                     // Frames 6 and 7 are gone: the terminal cannot be made whole.
                     c.reply(*attach, {{"sessionId", "S"}, {"currentSeq", 9},
                                       {"replay", {{{"seq", 8}, {"dataB64", "eA=="}}, {{"seq", 9}, {"dataB64", "eA=="}}}}});
                     auto close = c.read();
                     ASSERT_TRUE(close);
                     EXPECT_EQ((*close)["method"], "claude_pty_close");
                     c.reply(*close, {{"ok", true}});
                     auto write = c.read();
                     ASSERT_TRUE(write);
                     c.send(json{{"id", (*write)["id"]}, {"error", {{"message", "Claude terminal session not found"}}}});
                   }});
  remote_mode(t, stub);
  auto opened = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->to_value()->at("id"), "S");
  ASSERT_TRUE(t.events->wait_for_output("c1", "ab"));
  ASSERT_TRUE(testing::eventually([&] { return stub.finished() == 1; }));
  EXPECT_EQ(t.events->output_of("c1"), "ab");

  ASSERT_TRUE(t.write("w1", "c1", "x"));
  // "€" was cut between frames 2 and 3 and shows whole.
  EXPECT_EQ(t.events->output_of("c1"), "ab\xE2\x82\xAC" "cde");
  EXPECT_EQ(output_seqs(t), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(testing::eventually([&] { return stub.finished() == 2; }));

  auto late = t.write("w1", "c1", "y");
  EXPECT_FALSE(late);
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  EXPECT_EQ(output_seqs(t).size(), 5u);
}

TEST(RemoteClaudeReplay, ARefusedReauthEndsEveryLeaseWithOneExit) {
  testing::TerminalProgram t;
  StubDaemon stub({open_session, [](StubConnection& c) {
                     auto auth = c.read();
                     ASSERT_TRUE(auth);
                     c.send(json{{"id", (*auth)["id"]}, {"error", {{"message", "invalid token"}}}});
                   }});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  ASSERT_TRUE(testing::eventually([&] { return stub.finished() == 1; }));
  auto refused = t.write("w1", "c1", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid token");
  ASSERT_EQ(t.events->count("terminal-exit"), 1u);
  for (const auto& e : t.events->events())
    if (e.name == "terminal-exit")
      EXPECT_EQ(e.payload, (json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", "S"}, {"reason", "disconnected"}}));
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
}

}  // namespace
}  // namespace tolvex::terminal
