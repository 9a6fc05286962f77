// Functions bound once that answer later, or with the "ok" form, as a remote
// client sees them on the daemon's socket: the request keeps its slot until
// its answer comes from another thread, and an answer after the connection
// or the server is gone goes nowhere.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "command_registry/binder.h"
#include "core/channel.h"
#include "support/line_client.h"

namespace tolvex::daemon {

struct HeldParams {
  std::string workspace_id;
};

}  // namespace tolvex::daemon

TOLVEX_DECLARE_RECORD(tolvex::daemon::HeldParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::HeldParams>::schema() {
  using P = tolvex::daemon::HeldParams;
  static const RecordSchema schema =
      make_record_schema<P>("HeldParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

namespace tolvex::daemon {
namespace {

using command_registry::Later;
using tolvex::testing::LineClient;

constexpr const char* kLaterToken = "later-token";

// A server of these bindings alone, on a loopback port.
struct LaterServer {
  LaterServer() {
    using command_registry::NoParams;
    command_registry::Binder binder;
    // Held until the test answers it.
    EXPECT_TRUE((binder.bind_later<HeldParams, HeldParams>(
        "engine_send_message_sync", [held = held](const HeldParams&, Later<HeldParams> later) {
          held->send(std::move(later));
        })));
    EXPECT_TRUE((binder.bind_later<NoParams, void>("codex_login", [](Later<void> later) { later(Status()); })));
    EXPECT_TRUE((binder.bind_later<NoParams, nlohmann::json>("cli_install_run", [](Later<nlohmann::json>) {})));
    EXPECT_TRUE((binder.bind_ok<HeldParams>("switch_engine", [](const HeldParams&) -> Status { return {}; })));
    // Answered on the blocking pool, as every bound function is.
    EXPECT_TRUE((binder.bind<NoParams, std::string>("get_codex_config_path", [] { return std::string("/c"); })));
    auto methods = std::make_shared<MethodBindings>();
    EXPECT_TRUE(methods->bind_served(binder));
    EXPECT_TRUE(methods->bind("ping", [](const MethodCall&) -> Result<MethodAnswer> {
      return MethodAnswer::raw(R"({"ok":true})");
    }));
    server = std::make_unique<DaemonServer>(DaemonConfig{.listen = "127.0.0.1:0", .token = kLaterToken, .data_dir = {}},
                                            methods, std::make_shared<DaemonEventHub>(),
                                            std::make_shared<ClaudePtyConnectionRouter>());
    EXPECT_TRUE(server->bind());
    server->start();
  }

  std::unique_ptr<LineClient> client() const {
    auto c = LineClient::connect(server->port());
    if (!c || c->call(std::string(R"({"id":0,"method":"auth","params":")") + kLaterToken + "\"}") !=
                  R"({"id":0,"result":{"channel":"control","ok":true}})")
      return nullptr;
    return c;
  }

  Later<HeldParams> next_held() const {
    auto later = held->receive(core::Deadline::after(std::chrono::seconds(30)));
    if (!later) throw std::runtime_error("no held call");
    return std::move(*later);
  }

  std::shared_ptr<core::Channel<Later<HeldParams>>> held = core::Channel<Later<HeldParams>>::make();
  std::unique_ptr<DaemonServer> server;
};

TEST(DaemonLaterAnswers, AnsweredFromAnotherThreadWhileOthersGoOn) {
  LaterServer s;
  auto c = s.client();
  ASSERT_TRUE(c);
  const std::pair<const char*, const char*> at_once[] = {
      {R"({"id":1,"method":"codex_login"})", R"({"id":1,"result":{"ok":true}})"},
      {R"({"id":2,"method":"switch_engine","params":{"workspaceId":"w"}})", R"({"id":2,"result":{"ok":true}})"},
      {R"({"id":3,"method":"cli_install_run"})", R"({"error":{"message":"command finished without an answer"},"id":3})"},
      {R"({"id":4,"method":"engine_send_message_sync","params":{}})",
       R"({"error":{"message":"missing or invalid `workspaceId`"},"id":4})"},
      {R"({"id":5,"method":"switch_engine","params":null})", R"({"error":{"message":"missing `workspaceId`"},"id":5})"},
  };
  for (const auto& [request, answer] : at_once) EXPECT_EQ(c->call(request), answer) << request;

  ASSERT_TRUE(c->send_line(R"({"id":10,"method":"engine_send_message_sync","params":{"workspaceId":"w"}})"));
  auto held = s.next_held();
  // The held call does not hold the connection back.
  EXPECT_EQ(c->call(R"({"id":11,"method":"ping"})"), R"({"id":11,"result":{"ok":true}})");
  std::thread([held] { held(HeldParams{.workspace_id = "answered later"}); }).join();
  EXPECT_EQ(c->read_line(), R"({"id":10,"result":{"workspaceId":"answered later"}})");
}

TEST(DaemonLaterAnswers, AHeldCallKeepsItsSlotUntilAnswered) {
  LaterServer s;
  auto c = s.client();
  ASSERT_TRUE(c);
  std::vector<Later<HeldParams>> held;
  for (std::size_t i = 0; i < kMaxRequestsInFlight; ++i) {
    ASSERT_TRUE(c->send_line(R"({"id":)" + std::to_string(100 + i) +
                             R"(,"method":"engine_send_message_sync","params":{"workspaceId":"w"}})"));
    held.push_back(s.next_held());
  }
  // Every slot is taken: the ping waits for the first answer.
  ASSERT_TRUE(c->send_line(R"({"id":1,"method":"ping"})"));
  held.front()(HeldParams{.workspace_id = "first"});
  EXPECT_EQ(c->read_line(), R"({"id":100,"result":{"workspaceId":"first"}})");
  EXPECT_EQ(c->read_line(), R"({"id":1,"result":{"ok":true}})");
  // Dropped unanswered: the client still hears of it.
  held.erase(held.begin());
  held.erase(held.begin());
  EXPECT_EQ(c->read_line(), R"({"error":{"message":"command finished without an answer"},"id":101})");
}

TEST(DaemonLaterAnswers, HeldCallsHoldNoPoolThread) {
  LaterServer s;
  // More held calls than either pool has threads, over several connections.
  std::vector<std::unique_ptr<LineClient>> clients;
  std::vector<Later<HeldParams>> held;
  for (int c = 0; c < 5; ++c) {
    clients.push_back(s.client());
    ASSERT_TRUE(clients.back());
    for (std::size_t i = 0; i < kMaxRequestsInFlight; ++i) {
      ASSERT_TRUE(clients.back()->send_line(R"({"id":)" + std::to_string(i) +
                                            R"(,"method":"engine_send_message_sync","params":{"workspaceId":"w"}})"));
      held.push_back(s.next_held());
    }
  }
  auto other = s.client();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->call(R"({"id":1,"method":"get_codex_config_path"})"), R"({"id":1,"result":"/c"})");
  EXPECT_EQ(other->call(R"({"id":2,"method":"ping"})"), R"({"id":2,"result":{"ok":true}})");
}

TEST(DaemonLaterAnswers, AnswersAfterTheConnectionOrTheServerIsGoneGoNowhere) {
  std::optional<Later<HeldParams>> after_close;
  std::optional<Later<HeldParams>> after_server;
  {
    LaterServer s;
    {
      auto c = s.client();
      ASSERT_TRUE(c);
      ASSERT_TRUE(c->send_line(R"({"id":1,"method":"engine_send_message_sync","params":{"workspaceId":"w"}})"));
      after_close = s.next_held();
    }
    // Answered after its client went away.
    (*after_close)(HeldParams{.workspace_id = "nobody reads this"});
    auto c = s.client();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send_line(R"({"id":2,"method":"engine_send_message_sync","params":{"workspaceId":"w"}})"));
    after_server = s.next_held();
    EXPECT_EQ(c->call(R"({"id":3,"method":"ping"})"), R"({"id":3,"result":{"ok":true}})");
  }
  // Under the sanitizers a reply that reached a freed connection or context fails here.
  std::thread([later = *after_server] { later(HeldParams{.workspace_id = "too late"}); }).join();
  EXPECT_TRUE(after_server->answered());
}

}  // namespace
}  // namespace tolvex::daemon
