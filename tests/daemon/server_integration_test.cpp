// The daemon's protocol on the wire: authentication, channels, responses,
// line caps, broadcast and terminal routing, against the server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/sync.h"
#include "daemon/test_server.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

using testing::kTestToken;
using testing::TestServer;
using tolvex::testing::LineClient;

std::unique_ptr<LineClient> authed(const TestServer& server, std::string_view channel = "") {
  auto client = LineClient::connect(server.port());
  if (!client) return nullptr;
  std::string params = channel.empty() ? std::string("\"") + kTestToken + "\""
                                       : std::string(R"({"token":")") + kTestToken + R"(","channel":")" +
                                             std::string(channel) + "\"}";
  auto line = client->call(R"({"id":0,"method":"auth","params":)" + params + "}");
  if (!line || line->find(R"("ok":true)") == std::string::npos) return nullptr;
  return client;
}

TEST(DaemonServer, AuthenticationAndResponseShapes) {
  core::ScopedTimeoutOverride quick(kAuthRetryDelay.name(), std::chrono::milliseconds(1));
  TestServer server;
  auto c = LineClient::connect(server.port());
  ASSERT_TRUE(c);
  struct Step {
    std::string request;
    std::string answer;
  };
  const Step steps[] = {
      {R"({"id":1,"method":"ping"})", R"({"error":{"message":"unauthorized"},"id":1})"},
      {R"({"id":2,"method":"auth","params":{"channel":"control"}})", R"({"error":{"message":"invalid token"},"id":2})"},
      {R"({"id":3,"method":"auth","params":"wrong"})", R"({"error":{"message":"invalid token"},"id":3})"},
      {R"({"id":4,"method":"auth","params":{"token":"s3cret-token","channel":"terminal"}})",
       R"({"error":{"message":"unsupported daemon channel"},"id":4})"},
      {R"({"id":5,"method":"auth","params":"s3cret-token"})", R"({"id":5,"result":{"channel":"control","ok":true}})"},
      {R"({"id":6,"method":"auth","params":{"token":"s3cret-token","channel":"claude-pty"}})",
       R"({"error":{"message":"daemon channel already bound"},"id":6})"},
      {R"({"id":7,"method":"claude_pty_open","params":{}})",
       R"({"error":{"message":"method unavailable on daemon channel"},"id":7})"},
      {R"({"id":8})", R"({"error":{"message":"missing method"},"id":8})"},
      {R"({"id":9,"method":"Ping"})", R"({"error":{"message":"unknown method: Ping"},"id":9})"},
      {R"({"id":10,"method":"set_codex_unified_exec_official_override","params":null})",
       R"({"error":{"message":"missing `enabled`"},"id":10})"},
      {R"({"id":18446744073709551615,"method":"ping"})", R"({"id":18446744073709551615,"result":{"ok":true}})"},
  };
  for (const auto& step : steps) EXPECT_EQ(c->call(step.request), step.answer) << step.request;
}

// Requests whose id is there but no id are answered under a null id (below).
TEST(DaemonServer, RequestsWithoutAnIdAndJunkLinesGetNoAnswer) {
  TestServer server;
  auto c = authed(server);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send("   \n{broken\n[1,2]\n\"text\"\n\r\n"));
  ASSERT_TRUE(c->send(R"({"method":"ping"})" "\n" R"({"id":null,"method":"ping"})" "\n"));
  // Back to back: answered in the order sent, the junk above unanswered.
  ASSERT_TRUE(c->send(R"({"id":21,"method":"ping"})" "\r\n" R"({"id":22,"method":"ping"})" "\n"));
  EXPECT_EQ(c->read_line(), R"({"id":21,"result":{"ok":true}})");
  EXPECT_EQ(c->read_line(), R"({"id":22,"result":{"ok":true}})");
}

TEST(DaemonServer, TerminalChannelAllowsPingAndItsOwnMethodsOnly) {
  TestServer server;
  auto c = authed(server, "claude-pty");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->call(R"({"id":1,"method":"ping"})"), R"({"id":1,"result":{"ok":true}})");
  EXPECT_EQ(c->call(R"({"id":2,"method":"get_git_status","params":{}})"),
            R"({"error":{"message":"method unavailable on daemon channel"},"id":2})");
  EXPECT_EQ(c->call(R"({"id":3})"), R"({"error":{"message":"method unavailable on daemon channel"},"id":3})");
  EXPECT_EQ(c->call(R"({"id":4,"method":"claude_pty_open","params":{}})"),
            R"({"error":{"message":"Invalid Claude terminal request"},"id":4})");
}

TEST(DaemonServer, OverlongLinesEndTheConnectionWithAnError) {
  TestServer server;
  auto before = LineClient::connect(server.port());
  ASSERT_TRUE(before);
  ASSERT_TRUE(before->send(std::string(kMaxLineBeforeAuth + 10, 'x')));
  auto line = before->read_line();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("request line longer than 1048576 bytes"), std::string::npos) << *line;
  EXPECT_TRUE(before->wait_closed());

  // After "auth" the cap is larger: a 2 MiB request is read and answered.
  auto after = authed(server);
  ASSERT_TRUE(after);
  std::string big = R"({"id":5,"method":"ping","params":{"pad":")" + std::string(2 * 1024 * 1024, 'p') + "\"}}";
  EXPECT_EQ(after->call(big), R"({"id":5,"result":{"ok":true}})");
}

// A line that is not JSON (nested too deep, cut short) is answered with a
// parse error under its id when one can be read, before "auth" too; with an
// "id" that is no id (a text, a negative number) under a null id; without
// any it goes unanswered.
TEST(DaemonServer, UnparsableLinesWithAReadableIdGetAParseError) {
  TestServer server;
  auto c = authed(server);
  ASSERT_TRUE(c);
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string line;
    std::optional<nlohmann::json> id;  // none: unanswered
  };
  const Case cases[] = {
      {R"({"id":1,"method":"ping","params":)" + deep + "}", 1},
      {R"({"method":"ping","params":)" + deep + R"(,"id":2})", 2},
      {R"({"id":3,"method":"ping")", 3},
      {R"({"id":4,"id":"x","method":"ping",})", nullptr},
      {R"({"id":-5,"method":})", nullptr},
      {R"({"id":1e400,"method":"ping","params":)" + deep + "}", nullptr},
      {R"({"id":{"a":1},"method":})", nullptr},
      {R"({"id":null,"method":})", std::nullopt},
      {"[" + deep, std::nullopt},
  };
  const std::string sentinel_answer = R"({"id":99,"result":{"ok":true}})";
  for (const auto& step : cases) {
    ASSERT_TRUE(c->send_line(step.line));
    ASSERT_TRUE(c->send_line(R"({"id":99,"method":"ping"})"));
    auto got = c->read_line();
    ASSERT_TRUE(got) << step.line;
    if (!step.id) {
      EXPECT_EQ(*got, sentinel_answer) << step.line;
      continue;
    }
    auto answer = tolvex::testing::json_of(*got);
    EXPECT_TRUE(answer.contains("id")) << *got;
    EXPECT_EQ(answer["id"], *step.id) << *got;
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("parse error: ")) << *got;
    EXPECT_EQ(c->read_line(), sentinel_answer);
  }
  auto before_auth = LineClient::connect(server.port());
  ASSERT_TRUE(before_auth);
  auto got = before_auth->call(R"({"id":7,"params":)" + deep + "}");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->starts_with(R"({"error":{"message":"parse error: recursion limit exceeded)")) << *got;
}

// A request whose "id" is there but is no id (an object, a number past every
// id, a text, a fraction) waits for an answer it cannot get under its id: it
// is refused under a null id, and its method does not run. A null id is a
// notification's.
TEST(DaemonServer, RequestsWhoseIdIsNoIdAreRefusedUnderANullId) {
  TestServer server;
  auto c = authed(server);
  ASSERT_TRUE(c);
  const std::string sentinel_answer = R"({"id":99,"result":{"ok":true}})";
  for (const std::string id : {R"({"a":1})", "1e400", R"("7")", "1.5", "-1", "[1]", "true"}) {
    ASSERT_TRUE(c->send_line(R"({"id":)" + id + R"(,"method":"ping"})"));
    ASSERT_TRUE(c->send_line(R"({"id":99,"method":"ping"})"));
    auto got = c->read_line();
    ASSERT_TRUE(got) << id;
    auto answer = tolvex::testing::json_of(*got);
    EXPECT_TRUE(answer.contains("id") && answer["id"].is_null()) << id << ": " << *got;
    EXPECT_TRUE(answer.contains("error")) << id << ": " << *got;
    EXPECT_FALSE(answer.contains("result")) << id << ": " << *got;
    EXPECT_EQ(c->read_line(), sentinel_answer) << id;
  }
  ASSERT_TRUE(c->send_line(R"({"id":null,"method":"ping"})"));
  EXPECT_EQ(c->call(R"({"id":99,"method":"ping"})"), sentinel_answer);
}

// A peer without the token holds little: past the cap of connections
// waiting for "auth" the one waiting longest is closed, and refusals are
// logged once per address however many lines and connections repeat them.
TEST(DaemonServer, ConnectionsWaitingForAuthAreCapped) {
  core::ScopedTimeoutOverride no_deadline(kAuthDeadline.name(), std::chrono::hours(1));
  log::CaptureLog log;
  TestServer server;
  std::vector<std::unique_ptr<LineClient>> waiting;
  for (std::size_t i = 0; i < kMaxConnectionsAwaitingAuth; ++i) {
    auto c = LineClient::connect(server.port());
    ASSERT_TRUE(c);
    for (int n = 0; n < 5; ++n)
      ASSERT_EQ(c->call(R"({"id":1,"method":"ping"})"), R"({"error":{"message":"unauthorized"},"id":1})");
    waiting.push_back(std::move(c));
  }
  // An authenticated connection waits for nothing and takes no place.
  auto member = authed(server);
  ASSERT_TRUE(member);
  auto newest = LineClient::connect(server.port());
  ASSERT_TRUE(newest);
  EXPECT_EQ(waiting.front()->read_line(),
            R"({"error":{"message":"too many connections waiting for auth; closing"}})");
  EXPECT_TRUE(waiting.front()->wait_closed());
  EXPECT_EQ(newest->call(std::string(R"({"id":2,"method":"auth","params":")") + kTestToken + "\"}"),
            R"({"id":2,"result":{"channel":"control","ok":true}})");
  EXPECT_EQ(waiting.back()->call(R"({"id":3,"method":"ping"})"), R"({"error":{"message":"unauthorized"},"id":3})");
  EXPECT_EQ(member->call(R"({"id":4,"method":"ping"})"), R"({"id":4,"result":{"ok":true}})");
  auto lines = log.lines();
  auto count = [&](std::string_view needle) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != l.npos; });
  };
  EXPECT_EQ(count("refused 127.0.0.1: requests before auth"), 1);
  EXPECT_EQ(count("refused 127.0.0.1: too many connections waiting for auth"), 1);
}

TEST(DaemonServer, ConnectionWithoutAuthInTimeIsClosed) {
  core::ScopedTimeoutOverride quick(kAuthDeadline.name(), std::chrono::milliseconds(50));
  TestServer server;
  auto member = authed(server);
  ASSERT_TRUE(member);
  auto idle = LineClient::connect(server.port());
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->read_line(), R"({"error":{"message":"no auth in time; closing"}})");
  EXPECT_TRUE(idle->wait_closed());
  EXPECT_EQ(member->call(R"({"id":1,"method":"ping"})"), R"({"id":1,"result":{"ok":true}})");
}

// Only the answer to a wrong token waits out the address's back-off: the
// right token from the same address is accepted at once however many wrong
// ones are held. A connection whose answer is held takes no place from those
// waiting for "auth", so their cap closes none of them; at the cap on all
// connections they make room, and a client still gets in.
TEST(DaemonServer, AuthBackOffHoldsOnlyTheAnswersToWrongTokens) {
  core::ScopedTimeoutOverride slow(kAuthRetryDelay.name(), std::chrono::hours(1));
  core::ScopedTimeoutOverride slow_max(kAuthRetryDelayMax.name(), std::chrono::hours(1));
  core::ScopedTimeoutOverride no_deadline(kAuthDeadline.name(), std::chrono::hours(1));
  TestServer server;
  const std::string good = std::string(R"({"id":2,"method":"auth","params":")") + kTestToken + "\"}";
  auto guess = [&] {
    auto guesser = LineClient::connect(server.port());
    EXPECT_TRUE(guesser && guesser->send_line(R"({"id":1,"method":"auth","params":"wrong"})"));
    return guesser;
  };
  std::vector<std::unique_ptr<LineClient>> guessers;
  for (std::size_t i = 0; i < kMaxConnectionsAwaitingAuth + 4; ++i) {
    guessers.push_back(guess());
    ASSERT_TRUE(tolvex::testing::eventually([&] { return server.server->answers_held() == guessers.size(); }));
  }
  auto member = LineClient::connect(server.port());
  ASSERT_TRUE(member);
  EXPECT_EQ(member->call(good), R"({"id":2,"result":{"channel":"control","ok":true}})");

  // Those waiting for "auth" fill their cap; one more closes the oldest of
  // them, and no guesser.
  std::vector<std::unique_ptr<LineClient>> waiting;
  for (std::size_t i = 0; i <= kMaxConnectionsAwaitingAuth; ++i) {
    waiting.push_back(LineClient::connect(server.port()));
    ASSERT_TRUE(waiting.back());
  }
  EXPECT_EQ(waiting.front()->read_line(), R"({"error":{"message":"too many connections waiting for auth; closing"}})");
  EXPECT_EQ(server.server->answers_held(), guessers.size());
  for (auto& guesser : guessers) EXPECT_EQ(guesser->read_line(core::Deadline::zero()), std::nullopt);

  waiting.clear();
  ASSERT_TRUE(tolvex::testing::eventually(
      [&] { return server.server->connection_count() == guessers.size() + 1; }));

  // Held answers up to the cap on all connections: the next client takes
  // the place of the oldest guesser and logs in.
  while (server.server->connection_count() < kMaxConnections) {
    guessers.push_back(guess());
    ASSERT_TRUE(tolvex::testing::eventually([&] { return server.server->answers_held() == guessers.size(); }));
  }
  auto late = LineClient::connect(server.port());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->call(good), R"({"id":2,"result":{"channel":"control","ok":true}})");
  EXPECT_EQ(guessers.front()->read_line(), R"({"error":{"message":"too many connections; closing"}})");
  EXPECT_EQ(guessers[1]->read_line(core::Deadline::zero()), std::nullopt);
  EXPECT_EQ(member->call(R"({"id":3,"method":"ping"})"), R"({"id":3,"result":{"ok":true}})");
}

// Under a flood of wrong tokens the right one still gets in: at the cap on
// all connections a held wrong token goes before a client still waiting,
// and at the cap on those waiting one that has begun to send its "auth" is
// spared while a silent one is left.
TEST(DaemonServer, AtTheCapsWrongTokensGoFirstAndALoginUnderWayIsSpared) {
  core::ScopedTimeoutOverride slow(kAuthRetryDelay.name(), std::chrono::hours(1));
  core::ScopedTimeoutOverride slow_max(kAuthRetryDelayMax.name(), std::chrono::hours(1));
  core::ScopedTimeoutOverride no_deadline(kAuthDeadline.name(), std::chrono::hours(1));
  TestServer server;
  const std::string good = std::string(R"({"id":2,"method":"auth","params":")") + kTestToken + "\"}";
  const std::string ok = R"({"id":2,"result":{"channel":"control","ok":true}})";

  // A login under way (half its line sent), then silent ones up to the cap.
  auto started = LineClient::connect(server.port());
  ASSERT_TRUE(started && started->send(good.substr(0, good.size() - 1)));
  std::vector<std::unique_ptr<LineClient>> silent;
  for (std::size_t i = 0; i < kMaxConnectionsAwaitingAuth; ++i) {
    silent.push_back(LineClient::connect(server.port()));
    ASSERT_TRUE(silent.back());
  }
  EXPECT_EQ(silent.front()->read_line(), R"({"error":{"message":"too many connections waiting for auth; closing"}})");
  ASSERT_TRUE(started->send("}\n"));
  EXPECT_EQ(started->read_line(), ok) << "the oldest, but it had begun to log in";
  silent.erase(silent.begin());
  silent.resize(1);  // one client left waiting
  ASSERT_TRUE(tolvex::testing::eventually([&] { return server.server->connection_count() == 2; }));

  // Wrong tokens up to the cap on all connections.
  std::vector<std::unique_ptr<LineClient>> guessers;
  while (server.server->connection_count() < kMaxConnections) {
    guessers.push_back(LineClient::connect(server.port()));
    ASSERT_TRUE(guessers.back() && guessers.back()->send_line(R"({"id":1,"method":"auth","params":"wrong"})"));
    ASSERT_TRUE(tolvex::testing::eventually([&] { return server.server->answers_held() == guessers.size(); }));
  }
  auto late = LineClient::connect(server.port());
  ASSERT_TRUE(late);
  EXPECT_EQ(guessers.front()->read_line(), R"({"error":{"message":"too many connections; closing"}})");
  EXPECT_EQ(silent.front()->call(good), ok) << "the client waiting kept its place";
  EXPECT_EQ(late->call(good), ok);
}

// Many requests sent back to back while answers are read: every answer
// arrives, in order, however reading and writing interleave.
TEST(DaemonServer, PipelinedRequestsAreAllAnsweredInOrder) {
  TestServer server;
  auto c = authed(server);
  ASSERT_TRUE(c);
  constexpr int kRequests = 50000;
  std::thread sender([&] {
    std::string batch;
    for (int i = 1; i <= kRequests; ++i) {
      batch += R"({"id":)" + std::to_string(i) + R"(,"method":"ping","params":{"pad":")" + std::string(10, 'p') + "\"}}\n";
      if (batch.size() > 64 * 1024) {
        c->send(batch);
        batch.clear();
      }
    }
    c->send(batch);
  });
  int last = 0;
  for (int i = 1; i <= kRequests; ++i) {
    auto line = c->read_line();
    ASSERT_TRUE(line) << i;
    ASSERT_EQ(*line, R"({"id":)" + std::to_string(i) + R"(,"result":{"ok":true}})");
    last = i;
  }
  sender.join();
  EXPECT_EQ(last, kRequests);
}

TEST(DaemonServer, InvalidUtf8EndsTheConnection) {
  TestServer server;
  auto c = authed(server);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send("{\"id\":1,\"method\":\"p\xff\"}\n"));
  EXPECT_TRUE(c->wait_closed());
}

TEST(DaemonServer, SlowRequestDoesNotHoldBackOthersOnTheSameConnection) {
  core::Latch release;
  TestServer server([&](MethodBindings& m) {
    ASSERT_TRUE(m.bind("list_workspaces", [&](const MethodCall&) -> Result<nlohmann::json> {
      release.wait();
      return nlohmann::json::array();
    }));
  });
  auto c = authed(server);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send_line(R"({"id":1,"method":"list_workspaces"})"));
  EXPECT_EQ(c->call(R"({"id":2,"method":"ping"})"), R"({"id":2,"result":{"ok":true}})");
  release.notify();
  EXPECT_EQ(c->read_line(), R"({"id":1,"result":[]})");
}

TEST(DaemonServer, BroadcastReachesEveryControlConnectionInOrder) {
  TestServer server;
  // Published before anyone listens: never delivered.
  server.sink->emit_app_server_event({.workspace_id = "early", .message = nlohmann::json{{"method", "x"}}});
  auto a = authed(server);
  auto b = authed(server);
  auto pty = authed(server, "claude-pty");
  ASSERT_TRUE(a && b && pty);
  server.sink->emit_app_server_event({.workspace_id = "w1", .message = nlohmann::json{{"method", "turn/started"}}});
  server.sink->emit_terminal_output({.workspace_id = "w1", .terminal_id = "t", .data = "hi"});
  server.sink->emit_cli_installer_event(nlohmann::json{{"phase", "started"}});
  for (auto* c : {a.get(), b.get()}) {
    EXPECT_EQ(c->read_line(),
              R"({"method":"app-server-event","params":{"message":{"method":"turn/started"},"workspace_id":"w1"}})");
    EXPECT_EQ(c->read_line(), R"({"method":"terminal-output","params":{"data":"hi","terminalId":"t","workspaceId":"w1"}})");
    EXPECT_EQ(c->read_line(), R"({"method":"cli-installer-event","params":{"phase":"started"}})");
  }
  // The terminal channel sees only its own traffic.
  EXPECT_EQ(pty->call(R"({"id":1,"method":"ping"})"), R"({"id":1,"result":{"ok":true}})");
}

TEST(DaemonServer, TerminalOutputGoesToItsOwnerAndAStalledOwnerIsDisconnected) {
  // The hook may still run on the blocking pool after the server is gone (the
  // control connection's detach): what it touches is shared, not the test's.
  struct Seen {
    std::vector<std::string> detached;
    std::mutex mutex;
    core::Latch detach_seen;
  };
  auto seen = std::make_shared<Seen>();
  auto& detached = seen->detached;
  auto& mutex = seen->mutex;
  auto& detach_seen = seen->detach_seen;
  TestServer server({}, ServerHooks{.detach_connection = [seen](const std::string& id) {
                      std::lock_guard lock(seen->mutex);
                      seen->detached.push_back(id);
                      seen->detach_seen.notify();
                    }});
  auto pty = authed(server, "claude-pty");
  auto control = authed(server);
  ASSERT_TRUE(pty && control);
  auto ids = server.router->connection_ids();
  ASSERT_EQ(ids.size(), 1u);
  server.sink->emit_claude_pty_output(ids[0], nlohmann::json{{"seq", 1}});
  server.sink->emit_claude_pty_exit(std::nullopt, nlohmann::json{{"reason", "gone"}});
  server.sink->emit_claude_pty_exit(ids[0], nlohmann::json{{"reason", "exited"}});
  EXPECT_EQ(pty->read_line(), R"({"method":"claude-pty-output","params":{"seq":1}})");
  EXPECT_EQ(pty->read_line(), R"({"method":"claude-pty-exit","params":{"reason":"exited"}})");

  // A terminal client that stops reading: once its queue is full the daemon
  // drops its route and closes the connection instead of blocking.
  std::string chunk(64 * 1024, 'o');
  for (int i = 0; i < 100000 && server.router->has_route(ids[0]); ++i)
    server.sink->emit_claude_pty_output(ids[0], nlohmann::json{{"dataB64", chunk}});
  EXPECT_FALSE(server.router->has_route(ids[0]));
  EXPECT_TRUE(pty->wait_closed());
  ASSERT_TRUE(detach_seen.wait(tolvex::testing::hang_deadline()));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(detached, std::vector<std::string>{ids[0]});
  }
  // The control connection never saw terminal traffic.
  EXPECT_EQ(control->call(R"({"id":1,"method":"ping"})"), R"({"id":1,"result":{"ok":true}})");
}

}  // namespace
}  // namespace tolvex::daemon
