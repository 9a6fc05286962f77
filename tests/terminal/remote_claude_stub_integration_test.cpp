// Remote Claude terminals against a scripted stand-in of the daemon's
// "claude-pty" channel, for what the real daemon cannot make on demand: a
// dropped connection, replays with duplicates and holes, a refused re-auth,
// a session gone while the connection was down, the re-attach budget.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/crypto.h"
#include "core/deadline.h"
#include "core/fd.h"
#include "core/log.h"
#include "remote_backend/claude_terminals.h"
#include "remote_backend/remote_state.h"
#include "state/app_state.h"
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
        // Gone with its last script: later connects are refused, those made
        // the moment its connection ends included (a connect taken into the
        // backlog and then reset reads as a daemon refusing the login).
        if (scripts_.empty()) listener_.reset();
        ++finished_;
      }
      listener_.reset();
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

// Replaces the program's remote terminals with a client whose re-attach
// driver waits through `sleep` and reports its ends.
void drive_by_hand(testing::TerminalProgram& t, remote_backend::ClaudeTerminalOptions options) {
  std::weak_ptr<state::AppState> weak = t.program->state;
  t.registry().remote = remote_backend::remote_claude_terminals(
      [weak] {
        auto state = weak.lock();
        if (!state) return std::shared_ptr<const remote_backend::RemoteState>();
        return std::make_shared<const remote_backend::RemoteState>(
            remote_backend::RemoteState{.app_settings = state->app_settings,
                                        .connect_lock = state->remote_backend_connect_lock,
                                        .backend = state->remote_backend,
                                        .data_dir = state->data_dir()});
      },
      nullptr, t.events, std::move(options));
}

// What a hand-driven driver did: each wait asked for, each end.
// What the re-attach drivers did, through the timing the tests give them. A
// driver runs on its own thread and may start again after what a test
// checked (a close loses the connection once more), so the log outlives its
// test in the drivers' hands: once the test's log is gone their calls record
// nothing and reach nothing of the test, and the log waits for the calls
// already inside the test's callback.
struct DriverLog {
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<core::Duration> sleeps;
    std::vector<std::string> ends;
    int inside = 0;
    bool gone = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  DriverLog() = default;
  DriverLog(const DriverLog&) = delete;
  DriverLog& operator=(const DriverLog&) = delete;
  ~DriverLog() {
    std::unique_lock lock(state->mutex);
    state->gone = true;
    state->idle.wait(lock, [&] { return state->inside == 0; });
  }
  std::vector<core::Duration> sleeps_now() {
    std::lock_guard lock(state->mutex);
    return state->sleeps;
  }
  std::vector<std::string> ends_now() {
    std::lock_guard lock(state->mutex);
    return state->ends;
  }
  remote_backend::ClaudeTerminalOptions options(std::function<void(std::size_t)> on_sleep) {
    return {.sleep =
                [kept = state, on_sleep](core::Duration d) {
                  std::size_t n = 0;
                  {
                    std::lock_guard lock(kept->mutex);
                    if (!kept->gone) {
                      kept->sleeps.push_back(d);
                      n = kept->sleeps.size();
                      ++kept->inside;
                    }
                  }
                  if (n == 0) {
                    // The test has ended: the driver waits as it would.
                    std::this_thread::sleep_for(std::min<core::Duration>(d, std::chrono::milliseconds(20)));
                    return;
                  }
                  on_sleep(n);
                  {
                    std::lock_guard lock(kept->mutex);
                    --kept->inside;
                  }
                  kept->idle.notify_all();
                },
            .driver_ended =
                [kept = state](std::string_view why) {
                  std::lock_guard lock(kept->mutex);
                  if (!kept->gone) kept->ends.emplace_back(why);
                }};
  }
};

std::vector<nlohmann::json> exits(testing::TerminalProgram& t) {
  std::vector<json> out;
  for (const auto& e : t.events->events())
    if (e.name == "terminal-exit") out.push_back(e.payload);
  return out;
}

// The connection drops twice; each time the driver brings the terminal back
// by itself, asking for what it missed: a complete replay is shown once and
// in order with what came live meanwhile; a replay with a hole ends it.
TEST(RemoteClaudeReplay, ADroppedConnectionIsAttachedAgainInTheBackground) {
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
                   }});
  remote_mode(t, stub);
  auto opened = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->to_value()->at("id"), "S");
  ASSERT_TRUE(t.events->wait_for_output("c1", "ab"));

  // "€" was cut between frames 2 and 3 and shows whole.
  ASSERT_TRUE(t.events->wait_for_output("c1", "ab\xE2\x82\xAC" "cde"));
  EXPECT_EQ(output_seqs(t), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(t.write("w1", "c1", "x"));

  ASSERT_TRUE(testing::eventually([&] { return exits(t).size() == 1; }));
  EXPECT_EQ(exits(t)[0], (json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", "S"}, {"reason", "disconnected"}}));
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  EXPECT_EQ(output_seqs(t).size(), 5u);
  auto late = t.write("w1", "c1", "y");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Terminal session not found");
}

// A terminal the driver cannot bring back ends with one "terminal-exit".
TEST(RemoteClaudeReplay, ATerminalThatCannotComeBackEndsOnce) {
  const std::vector<std::pair<std::string, StubDaemon::Script>> cases = {
      {"re-auth refused",
       [](StubConnection& c) {
         auto auth = c.read();
         ASSERT_TRUE(auth);
         c.send(json{{"id", (*auth)["id"]}, {"error", {{"message", "invalid token"}}}});
       }},
      {"session gone while the connection was down",
       [](StubConnection& c) {
         authorize(c);
         auto attach = c.read();
         ASSERT_TRUE(attach);
         c.send(json{{"id", (*attach)["id"]}, {"error", {{"message", "Claude terminal session not found"}}}});
       }},
      {"a hole between the replay and what came live",
       [](StubConnection& c) {
         authorize(c);
         auto attach = c.read();
         ASSERT_TRUE(attach);
         c.output(10, "j");
         c.reply(*attach, {{"sessionId", "S"}, {"currentSeq", 3}, {"replay", {{{"seq", 3}, {"dataB64", "eA=="}}}}});
         // Nothing of it is shown, and the session is closed in the daemon.
         auto close = c.read();
         ASSERT_TRUE(close);
         EXPECT_EQ((*close)["method"], "claude_pty_close");
         c.reply(*close, {{"ok", true}});
       }},
  };
  for (const auto& [name, second] : cases) {
    SCOPED_TRACE(name);
    testing::TerminalProgram t;
    StubDaemon stub({open_session, second});
    remote_mode(t, stub);
    ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
    ASSERT_TRUE(testing::eventually([&] { return exits(t).size() == 1 && stub.finished() == 2; }));
    EXPECT_EQ(exits(t)[0],
              (json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", "S"}, {"reason", "disconnected"}}));
    EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
    EXPECT_EQ(output_seqs(t), (std::vector<std::uint64_t>{1, 2}));
  }
}

// With the daemon unreachable the driver waits 0.25 s, doubling up to 30 s,
// and once 600 s have passed on its clock each terminal ends with
// "reconnect_timeout".
TEST(RemoteClaudeReattach, AnUnreachableDaemonEndsTheTerminalsAfterTheBudget) {
  core::ManualClock clock;
  testing::TerminalProgram t;
  // Declared after what its callbacks touch, so it is gone first.
  DriverLog log;
  auto options = log.options([&](std::size_t n) { clock.advance(log.sleeps_now().at(n - 1)); });
  options.clock = &clock;
  drive_by_hand(t, std::move(options));
  StubDaemon stub({open_session});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  ASSERT_TRUE(testing::eventually([&] { return log.ends_now().size() == 1; }));
  EXPECT_EQ(log.ends_now(), (std::vector<std::string>{"gave up"}));
  ASSERT_EQ(exits(t).size(), 1u);
  EXPECT_EQ(exits(t)[0]["reason"], "reconnect_timeout");
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));

  using std::chrono::milliseconds;
  auto sleeps = log.sleeps_now();
  const std::vector<core::Duration> first = {milliseconds(250),  milliseconds(500),  milliseconds(1000),
                                             milliseconds(2000), milliseconds(4000), milliseconds(8000),
                                             milliseconds(16000), milliseconds(30000), milliseconds(30000)};
  ASSERT_GT(sleeps.size(), first.size());
  EXPECT_EQ(std::vector<core::Duration>(sleeps.begin(), sleeps.begin() + first.size()), first);
  core::Duration total{};
  for (auto d : sleeps) total += d;
  EXPECT_GE(total, std::chrono::seconds(600));
  EXPECT_LT(total - sleeps.back(), std::chrono::seconds(600));
}

// A loss while the driver runs is kept and starts one more driver after it
// (with a fresh delay); two never run at once.
TEST(RemoteClaudeReattach, ALossWhileTheDriverRunsStartsOneMoreAfterIt) {
  testing::TerminalProgram t;
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool released = false;
  DriverLog log;
  drive_by_hand(t, log.options([&](std::size_t n) {
    if (n != 1) return;
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [&] { return released; });
  }));
  StubDaemon stub({open_session,
                   [](StubConnection& c) {
                     authorize(c);
                     auto attach = c.read();
                     ASSERT_TRUE(attach);
                     c.reply(*attach, {{"sessionId", "S"}, {"currentSeq", 2}, {"replay", json::array()}});
                     // The write is read and never answered: the connection drops under it.
                     ASSERT_TRUE(c.read());
                   },
                   [](StubConnection& c) {
                     authorize(c);
                     auto attach = c.read();
                     ASSERT_TRUE(attach);
                     c.reply(*attach, {{"sessionId", "S"}, {"currentSeq", 2}, {"replay", json::array()}});
                     auto close = c.read();
                     ASSERT_TRUE(close);
                     c.reply(*close, {{"ok", true}});
                   }});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  // The first loss: a driver starts and waits.
  ASSERT_TRUE(testing::eventually([&] { return log.sleeps_now().size() == 1; }));
  // The second, while it waits: the page's write attaches again and loses
  // its connection.
  auto lost = t.write("w1", "c1", "x");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "remote backend disconnected");
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate_cv.notify_all();
  ASSERT_TRUE(testing::eventually([&] { return log.ends_now().size() == 2; }));
  using std::chrono::milliseconds;
  EXPECT_EQ(log.sleeps_now(), (std::vector<core::Duration>{milliseconds(250), milliseconds(500), milliseconds(250)}));
  EXPECT_TRUE(exits(t).empty());
  ASSERT_TRUE(t.close("w1", "c1"));
}

// Local mode stops the driver at its next pass; the terminal is not ended by it.
TEST(RemoteClaudeReattach, LocalModeStopsTheDriverWithoutEndingTerminals) {
  testing::TerminalProgram t;
  DriverLog log;
  drive_by_hand(t, log.options([&](std::size_t) {
    t.program->state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Local; });
  }));
  StubDaemon stub({open_session});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  ASSERT_TRUE(testing::eventually([&] { return log.ends_now().size() == 1; }));
  EXPECT_EQ(log.ends_now(), (std::vector<std::string>{"local mode"}));
  EXPECT_EQ(log.sleeps_now().size(), 1u);
  EXPECT_TRUE(exits(t).empty());
  EXPECT_TRUE(t.registry().remote.has_lease("w1", "c1"));
}

// The settings leave the daemon: each terminal is closed there and ends with
// the reason.
TEST(RemoteClaudeReattach, SettingsThatLeaveTheDaemonEndEveryTerminal) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"local mode", [](json& s) { s["backendMode"] = "local"; }, "local_mode"},
      {"another token", [](json& s) { s["remoteBackendToken"] = "other"; }, "endpoint_changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TerminalProgram t;
    std::atomic<bool> closed{false};
    StubDaemon stub({[&](StubConnection& conn) {
      open_session(conn);
      auto close = conn.read();
      ASSERT_TRUE(close);
      EXPECT_EQ((*close)["method"], "claude_pty_close");
      EXPECT_EQ((*close)["params"], (json{{"sessionId", "S"}, {"leaseToken", "L"}}));
      closed = true;
      conn.reply(*close, {{"ok", true}});
    }});
    // Through the settings command, so the saved file names the stand-in too.
    auto settings = t.program->call("get_app_settings", json::object());
    ASSERT_TRUE(settings);
    auto next = *settings->to_value();
    next["backendMode"] = "remote";
    next["remoteBackendHost"] = stub.host();
    next["remoteBackendToken"] = "tok";
    ASSERT_TRUE(t.program->call("update_app_settings", {{"settings", next}}));
    ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
    c.change(next);
    auto updated = t.program->call("update_app_settings", {{"settings", next}});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_TRUE(closed.load());
    ASSERT_EQ(exits(t).size(), 1u);
    EXPECT_EQ(exits(t)[0], (json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"sessionId", "S"}, {"reason", c.reason}}));
    EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  }
}

void refuse(StubConnection& c, const json& request, const char* message) {
  c.send(json{{"id", request["id"]}, {"error", {{"message", message}}}});
}

// A request the daemon refuses because another connection holds the session
// is sent once more after one fresh attach; a second refusal is the answer.
TEST(RemoteClaudeRequests, AttachedElsewhereGetsOneReattachAndOneRetry) {
  testing::TerminalProgram t;
  StubDaemon stub({[](StubConnection& c) {
    open_session(c);
    auto expect = [&](const char* method) {
      auto request = c.read();
      EXPECT_TRUE(request);
      if (!request) return json();
      EXPECT_EQ((*request)["method"], method);
      return *request;
    };
    auto attach_again = [&] {
      auto attach = expect("claude_pty_attach");
      EXPECT_EQ(attach["params"]["afterSeq"], 2);
      c.reply(attach, {{"sessionId", "S"}, {"currentSeq", 2}, {"replay", json::array()}});
    };
    refuse(c, expect("claude_pty_write"), "Claude terminal is attached elsewhere");
    attach_again();
    auto retried = expect("claude_pty_write");
    EXPECT_EQ(retried["params"]["dataB64"], crypto::base64_encode("x"));
    c.reply(retried, {{"ok", true}});
    refuse(c, expect("claude_pty_resize"), "Claude terminal is attached elsewhere");
    attach_again();
    refuse(c, expect("claude_pty_resize"), "Claude terminal is attached elsewhere");
    c.reply(expect("claude_pty_close"), {{"ok", true}});
  }});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  auto written = t.write("w1", "c1", "x");
  EXPECT_TRUE(written) << written.error();
  auto resized = t.program->call("terminal_resize", {{"workspaceId", "w1"}, {"terminalId", "c1"}, {"cols", 90}, {"rows", 30}});
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), "Claude terminal is attached elsewhere");
  ASSERT_TRUE(t.close("w1", "c1"));
  EXPECT_TRUE(exits(t).empty());
}

// Lines whose members have the wrong type (a number as "method", as the
// session, as an error's text) are logged and skipped; a request whose error
// has no text still gets its answer, and the terminal goes on.
TEST(RemoteClaudeRequests, MalformedLinesFromTheDaemonAreSkipped) {
  log::CaptureLog log;
  testing::TerminalProgram t;
  const json malformed[] = {
      {{"method", 5}, {"params", {{"sessionId", "S"}, {"seq", 3}, {"dataB64", crypto::base64_encode("x")}}}},
      {{"method", "claude-pty-output"}, {"params", {{"sessionId", 7}, {"seq", 3}, {"dataB64", "eA=="}}}},
      {{"method", "claude-pty-output"}, {"params", {{"sessionId", "S"}, {"seq", "3"}, {"dataB64", "eA=="}}}},
      {{"method", "claude-pty-output"}, {"params", {{"sessionId", "S"}, {"seq", 3}, {"dataB64", 9}}}},
      {{"method", "claude-pty-exit"}, {"params", {{"sessionId", json::array()}}}},
  };
  StubDaemon stub({[&](StubConnection& c) {
    open_session(c);
    for (const auto& line : malformed) c.send(line);
    auto write = c.read();
    ASSERT_TRUE(write);
    c.send(json{{"id", (*write)["id"]}, {"error", {{"message", 5}}}});
    c.output(3, "\xAC" "c");
    write = c.read();
    ASSERT_TRUE(write);
    EXPECT_EQ((*write)["params"]["dataB64"], crypto::base64_encode("y"));
    c.reply(*write, {{"ok", true}});
    auto close = c.read();
    ASSERT_TRUE(close);
    EXPECT_EQ((*close)["method"], "claude_pty_close");
    c.reply(*close, {{"ok", true}});
  }});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  auto refused = t.write("w1", "c1", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "remote error");
  ASSERT_TRUE(t.events->wait_for_output("c1", "ab\xE2\x82\xAC" "c"));
  EXPECT_EQ(output_seqs(t), (std::vector<std::uint64_t>{1, 2, 3}));
  auto written = t.write("w1", "c1", "y");
  EXPECT_TRUE(written) << written.error();
  ASSERT_TRUE(t.close("w1", "c1"));
  EXPECT_TRUE(exits(t).empty());
  auto lines = log.lines();
  auto logged = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Claude terminal channel: malformed") != std::string::npos;
  });
  EXPECT_EQ(logged, static_cast<long>(std::size(malformed)) + 1);
}

// Opening a terminal again: a local one of the same id ends first; an
// attached lease answers its session without asking the daemon; a detached
// one whose session is gone in the daemon gets a new session.
TEST(RemoteClaudeRequests, ReopeningReusesOrReplacesTheSession) {
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool released = false;
  testing::TerminalProgram t;
  DriverLog log;
  drive_by_hand(t, log.options([&](std::size_t) {
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [&] { return released; });
  }));
  StubDaemon stub({[](StubConnection& c) {
                     open_session(c);
                     // The second open asked nothing: the next request is the write.
                     auto write = c.read();
                     ASSERT_TRUE(write);
                     EXPECT_EQ((*write)["method"], "claude_pty_write");
                     c.reply(*write, {{"ok", true}});
                   },
                   [](StubConnection& c) {
                     authorize(c);
                     auto attach = c.read();
                     ASSERT_TRUE(attach);
                     EXPECT_EQ((*attach)["method"], "claude_pty_attach");
                     refuse(c, *attach, "Claude terminal session not found");
                     auto open = c.read();
                     ASSERT_TRUE(open);
                     EXPECT_EQ((*open)["method"], "claude_pty_open");
                     c.reply(*open, {{"sessionId", "S2"}, {"leaseToken", "L2"}, {"currentSeq", 0}, {"replay", json::array()}});
                     auto close = c.read();
                     ASSERT_TRUE(close);
                     EXPECT_EQ((*close)["params"], (json{{"sessionId", "S2"}, {"leaseToken", "L2"}}));
                     c.reply(*close, {{"ok", true}});
                   }});
  ASSERT_TRUE(t.open("w1", "c1"));
  ASSERT_TRUE(t.registry().sessions.with([](auto& map) { return map.contains("w1:c1"); }));
  remote_mode(t, stub);
  auto first = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(t.registry().sessions.with([](auto& map) { return map.contains("w1:c1"); }));
  auto again = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_value()->at("id"), "S");
  ASSERT_TRUE(t.write("w1", "c1", "x"));

  // The connection drops; the driver waits at the gate, so the lease stays detached.
  ASSERT_TRUE(testing::eventually([&] { return log.sleeps_now().size() == 1; }));
  auto fresh = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->to_value()->at("id"), "S2");
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate_cv.notify_all();
  ASSERT_TRUE(testing::eventually([&] { return log.ends_now().size() == 1; }));
  ASSERT_TRUE(t.close("w1", "c1"));
  EXPECT_TRUE(exits(t).empty());
}

void output_for(StubConnection& c, const std::string& terminal, const std::string& session, std::uint64_t seq,
                const std::string& bytes) {
  c.send(json{{"method", "claude-pty-output"},
              {"params", {{"workspaceId", "w1"}, {"terminalId", terminal}, {"sessionId", session}, {"seq", seq},
                          {"dataB64", crypto::base64_encode(bytes)}}}});
}

std::vector<std::uint64_t> output_seqs_of(testing::TerminalProgram& t, const std::string& terminal) {
  std::vector<std::uint64_t> seqs;
  for (const auto& e : t.events->events())
    if (e.name == "terminal-output" && e.payload["terminalId"] == terminal)
      seqs.push_back(e.payload["seq"].get<std::uint64_t>());
  return seqs;
}

// While one terminal opens, another's output goes on; the opening one's early
// output is held up to its limit, the oldest frames dropped first. At exit
// the terminals are closed side by side: the daemon answers neither close
// before it has seen both.
TEST(RemoteClaudeRequests, OnlyTheOpeningTerminalWaitsAndItsHoldIsCapped) {
  testing::TerminalProgram t;
  const std::size_t frame = remote_backend::kHeldOutputLimit / 4;
  std::atomic<bool> live_during_open{false};
  std::vector<std::string> closed;
  StubDaemon stub({[&](StubConnection& c) {
    authorize(c);
    auto first = c.read();
    ASSERT_TRUE(first);
    c.reply(*first, {{"sessionId", "S"}, {"leaseToken", "L"}, {"currentSeq", 0}, {"replay", json::array()}});
    auto second = c.read();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["params"]["terminalId"], "c2");
    output_for(c, "c1", "S", 1, "live");
    live_during_open = t.events->wait_for_output("c1", "live");
    for (std::uint64_t seq = 1; seq <= 5; ++seq) output_for(c, "c2", "T", seq, std::string(frame, char('a' + seq)));
    c.reply(*second, {{"sessionId", "T"}, {"leaseToken", "M"}, {"currentSeq", 5}, {"replay", json::array()}});
    std::vector<json> closes;
    for (int i = 0; i < 2; ++i) {
      auto close = c.read();
      ASSERT_TRUE(close);
      EXPECT_EQ((*close)["method"], "claude_pty_close");
      closed.push_back((*close)["params"]["sessionId"]);
      closes.push_back(*close);
    }
    for (const auto& close : closes) c.reply(close, {{"ok", true}});
  }});
  remote_mode(t, stub);
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  auto second = t.open("w1", "c2", {{"kind", "claude"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(live_during_open.load());
  ASSERT_TRUE(testing::eventually([&] { return output_seqs_of(t, "c2").size() == 4; }));
  EXPECT_EQ(output_seqs_of(t, "c2"), (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(t.events->output_of("c2"), std::string(frame, 'c') + std::string(frame, 'd') + std::string(frame, 'e') +
                                           std::string(frame, 'f'));
  t.registry().remote.cleanup(std::nullopt);
  ASSERT_TRUE(testing::eventually([&] { return stub.finished() == 1; }));
  std::ranges::sort(closed);
  EXPECT_EQ(closed, (std::vector<std::string>{"S", "T"}));
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c2"));
  EXPECT_TRUE(exits(t).empty());
}

// A daemon that cannot be reached is named with the reason.
TEST(RemoteClaudeRequests, ConnectErrorsNameTheHost) {
  // A port nobody listens on.
  auto closed_port = [] {
    core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }();
  // A listener whose queue is full never completes a further connect.
  core::UniqueFd full(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(full.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(full.get(), 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(full.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<core::UniqueFd> fillers;
  for (int i = 0; i < 2; ++i) {
    // Not waited for: the second already finds the queue full.
    fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    (void)::connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  core::ScopedTimeoutOverride shorter(remote_backend::kClaudePtyConnectTimeout.name(), std::chrono::milliseconds(300));
  struct Case {
    std::string host;
    std::string error;
  };
  const std::string refused_host = "127.0.0.1:" + std::to_string(closed_port);
  const std::string full_host = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  const Case cases[] = {
      {refused_host, "Failed to connect Claude PTY transport at " + refused_host + ": Connection refused"},
      {full_host, "Timed out connecting Claude PTY transport at " + full_host},
  };
  for (const auto& c : cases) {
    testing::TerminalProgram t;
    t.program->state->app_settings.with([&](types::AppSettings& s) {
      s.backend_mode = types::BackendMode::Remote;
      s.remote_backend_host = c.host;
      s.remote_backend_token = "tok";
    });
    auto opened = t.open("w1", "c1", {{"kind", "claude"}});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }
}

}  // namespace
}  // namespace tolvex::terminal
