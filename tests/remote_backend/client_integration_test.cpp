// The desktop's daemon client against the daemon: the built program on
// loopback, and the daemon's server library in this process where a test
// needs a method or an event of its own.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/fd.h"
#include "core/sync.h"
#include "daemon/test_server.h"
#include "event_sink/recording_emitter.h"
#include "program/commands.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/remote_mode.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "types/json_io.h"
#include "support/waits.h"

namespace tolvex::remote_backend {
namespace {

using nlohmann::json;
using tolvex::testing::DaemonProcess;
using tolvex::testing::json_of;

json ok() { return json_of(R"({"ok":true})"); }

// Waits for a condition another thread makes true.
template <class F>
bool eventually(F done) {
  // The deadline only guards against a hang. False means the condition did not come true in time,
  // so callers assert on the result instead of going on with a state that was not reached.
  auto deadline = testing::hang_deadline();
  while (!done()) {
    if (deadline.expired()) return false;
    std::this_thread::yield();
  }
  return true;
}

// Gives each test its own temporary home, a state loaded from it and an emitter that records
// events. The settings in that state decide which server a call reaches, so a test steers the
// client by changing them between calls. The home is declared before the state because the state
// is loaded from its data folder, and so it is also destroyed after it.
struct RemoteClientTest : ::testing::Test {
  tolvex::testing::TempHome home;
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();

  RemoteClientTest() {
    state = state::AppState::load(home.data());
  }

  // Changes the settings and nothing else. A connection already made stays where it is until a
  // later call or a settings transition compares it with the new values.
  void point_at(const std::string& host, std::optional<std::string> token,
                types::BackendMode mode = types::BackendMode::Remote) {
    state->app_settings.with([&](types::AppSettings& s) {
      s.backend_mode = mode;
      s.remote_backend_host = host;
      s.remote_backend_token = std::move(token);
    });
  }
  types::AppSettings settings() const { return state->app_settings.get(); }
  // The client's view of the state, as the program builds it.
  RemoteState view() const {
    return RemoteState{.app_settings = state->app_settings,
                       .connect_lock = state->remote_backend_connect_lock,
                       .backend = state->remote_backend,
                       .data_dir = state->data_dir()};
  }

  Result<json> call(std::string_view method, const json& params = nullptr) {
    return call_remote(view(), emitter, method, params);
  }
};

TEST_F(RemoteClientTest, AuthenticatesAndForwardsToTheDaemonProgram) {
  auto daemon = DaemonProcess::start({.token = "tok-1"});
  ASSERT_TRUE(daemon);
  // The spaces around the host must be trimmed before connecting, or this address would not
  // resolve.
  point_at(" " + daemon->host() + " ", "tok-1");
  EXPECT_EQ(call("ping"), ok());
  auto path = call("get_codex_config_path");
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->get<std::string>().ends_with("config.toml"));
  // The daemon tells a method it keeps off this channel from a name it does not know. The two
  // answers differ in text and, below, in error kind.
  EXPECT_EQ(call("claude_pty_open", json::object()).error(), "method unavailable on daemon channel");
  EXPECT_EQ(call("nope").error(), "unknown method: nope");
  // What the daemon does not serve is a kind callers can ask for.
  EXPECT_EQ(call("nope").error().kind(), ErrorKind::Unsupported);
  EXPECT_EQ(call("claude_pty_open", json::object()).error().kind(), ErrorKind::Other);
  auto first = state->remote_backend.get();
  EXPECT_EQ(call("ping"), ok());
  EXPECT_EQ(state->remote_backend.get(), first);  // reused

  // A live, authenticated connection to this same host exists at this point. The call must still
  // fail, so the token counts as part of what a connection was made for, not just the host.
  point_at(daemon->host(), "wrong");
  EXPECT_EQ(call("ping").error(), "invalid token");
  point_at(daemon->host(), std::nullopt);
  EXPECT_EQ(call("ping").error(), kMissingToken);
  // Host and token are good again here; the mode alone stops the call.
  point_at(daemon->host(), "tok-1", types::BackendMode::Local);
  EXPECT_EQ(call("ping").error(), kDisabledInLocalMode);
  // Nothing is expected to listen on port 1. Comparing rfind from position 0 with 0 is a
  // starts-with test, as the system's own words follow the prefix.
  point_at("127.0.0.1:1", "tok-1");
  EXPECT_EQ(call("ping").error().rfind("Failed to connect to remote backend at 127.0.0.1:1: ", 0), 0u);
}

TEST_F(RemoteClientTest, AKilledDaemonFailsWaitingCallsAndTheNextCallReconnects) {
  auto daemon = DaemonProcess::start({.token = "tok"});
  ASSERT_TRUE(daemon);
  auto port = daemon->port();
  point_at(daemon->host(), "tok");
  ASSERT_EQ(call("ping"), ok());
  auto backend = state->remote_backend.get();

  // Stopped, the daemon leaves the call waiting; killed, it drops the link.
  ASSERT_EQ(::kill(daemon->pid(), SIGSTOP), 0);
  // Starts as an error with a text of its own, so a call that did not run cannot pass for one that
  // was disconnected.
  Result<json> waiting = Err("not run");
  std::thread caller([&] { waiting = call("ping"); });
  // The kill must hit a call that is already waiting. Without this step the thread might not have
  // made its call yet, and the test would see a failed connect instead of a dropped one.
  ASSERT_TRUE(eventually([&] { return backend->pending_calls() == 1; }));
  // The program itself, stopped: its supervisor killed first would leave its
  // process group orphaned, which the system continues (SIGHUP, SIGCONT), and
  // the program could still answer the call before it quits.
  ASSERT_EQ(::kill(daemon->pid(), SIGKILL), 0);
  // The thread writes the result, so it may be read only after the join.
  caller.join();
  ASSERT_FALSE(waiting) << "the killed daemon answered";
  EXPECT_EQ(waiting.error(), kDisconnected);
  EXPECT_EQ(waiting.error().kind(), ErrorKind::Disconnected);
  EXPECT_FALSE(backend->connected());

  // Back on its port, as a restarted daemon is; should another program have
  // taken the port meanwhile, on a new one the settings then name.
  auto again = DaemonProcess::start({.token = "tok", .port = port});
  // The old port is tried first because the settings still name it, which lets the next call
  // reconnect with no change to them.
  if (!again) {
    again = DaemonProcess::start({.token = "tok"});
    ASSERT_TRUE(again);
    point_at(again->host(), "tok");
  }
  EXPECT_EQ(call("ping"), ok());
  // The dropped client is not revived: the call above put a new one in its place.
  EXPECT_NE(state->remote_backend.get(), backend);
}

TEST_F(RemoteClientTest, SlowMethodDoesNotDelayPingAndRepliesAreBounded) {
  // The first latch tells the test that the handler is running, the second keeps it there until
  // the test lets go. Both are declared before the server whose handler refers to them, so they
  // outlive it.
  core::Latch entered, release;
  daemon::testing::TestServer server([&](daemon::MethodBindings& m) {
    ASSERT_TRUE(m.bind("list_workspaces", [&](const daemon::MethodCall&) -> Result<json> {
      entered.notify();
      release.wait();
      return json::array();
    }));
  });
  point_at("127.0.0.1:" + std::to_string(server.port()), daemon::testing::kTestToken);
  Result<json> slow = Err("not run");
  std::thread caller([&] { slow = call("list_workspaces"); });
  // Without this wait the ping could be answered before the slow method had even begun, and would
  // prove nothing.
  entered.wait();
  // The handler is still blocked here, since its release comes on the next line. An answer now
  // shows that calls on one connection do not queue behind each other.
  EXPECT_EQ(call("ping"), ok());
  release.notify();
  caller.join();
  EXPECT_EQ(slow, json::array());

  // A reply that never comes ends the wait; the connection stays usable.
  core::ScopedTimeoutOverride quick(kReplyTimeout.name(), std::chrono::milliseconds(50));
  // Declared before the server that waits on it, so that it is destroyed after it.
  core::Latch never;
  daemon::testing::TestServer silent([&](daemon::MethodBindings& m) {
    ASSERT_TRUE(m.bind("list_workspaces", [&](const daemon::MethodCall&) -> Result<json> {
      never.wait();
      return nullptr;
    }));
  });
  point_at("127.0.0.1:" + std::to_string(silent.port()), daemon::testing::kTestToken);
  // The message names the method and the limit in force, here the 50 ms set by the override.
  EXPECT_EQ(call("list_workspaces").error(), "remote backend did not answer list_workspaces within 50 ms");
  // The client has given up but the handler is still blocked. It is let go here, before the server
  // and then the latch are destroyed at the end of the test.
  never.notify();
}

TEST_F(RemoteClientTest, ASilentDaemonDoesNotHoldTheConnectionLock) {
  core::ScopedTimeoutOverride quick(kAuthTimeout.name(), std::chrono::milliseconds(100));
  // Accepts connections (the kernel's backlog) but never reads or answers.
  auto listener = tolvex::testing::SilentListener::open();
  ASSERT_TRUE(listener);
  point_at("127.0.0.1:" + std::to_string(listener->port()), "tok");
  EXPECT_EQ(call("ping").error(), "remote backend did not answer auth within 100 ms");
  // The second call must end in the same timeout. Had the first one kept the connection lock, this
  // one would wait for the lock and not reach the auth step at all.
  EXPECT_EQ(call("ping").error(), "remote backend did not answer auth within 100 ms");
  // Back to local mode is not held up either.
  point_at("127.0.0.1:1", "tok", types::BackendMode::Local);
  // No check follows: getting through these two calls without hanging is the test.
  auto transition = begin_remote_backend_settings_transition(view());
  transition.retire_for_settings(settings());
}

TEST_F(RemoteClientTest, NotificationsAreReEmittedToTheFrontEnd) {
  daemon::testing::TestServer server;
  point_at("127.0.0.1:" + std::to_string(server.port()), daemon::testing::kTestToken);
  // The ping opens the connection that the events below travel over; until a first call there is
  // no client to receive them.
  ASSERT_EQ(call("ping"), ok());
  server.sink->emit_app_server_event({.workspace_id = "w1", .message = json{{"method", "turn/started"}}});
  server.sink->emit_terminal_output({.workspace_id = "w1", .terminal_id = "t1", .data = "out"});
  server.sink->emit_cli_installer_event(json{{"phase", "started"}});
  // The events arrive over the socket on another thread, so the test waits for the third before it
  // reads the list. The checks by index then also show that they keep the order in which they were
  // sent.
  ASSERT_TRUE(eventually([&] { return emitter->count() == 3; }));
  auto events = emitter->events();
  EXPECT_EQ(events[0].name, "app-server-event");
  // This event spells its key workspace_id, while terminal output uses workspaceId and terminalId.
  // The client must pass each payload on as it came, without making the names alike.
  EXPECT_EQ(events[0].payload(), json_of(R"({"message":{"method":"turn/started"},"workspace_id":"w1"})"));
  EXPECT_EQ(events[1].name, "terminal-output");
  EXPECT_EQ(events[1].payload(), json_of(R"({"data":"out","terminalId":"t1","workspaceId":"w1"})"));
  EXPECT_EQ(events[2].name, "cli-installer-event");
}

TEST_F(RemoteClientTest, SettingsTransitionKeepsOrRetiresTheConnection) {
  daemon::testing::TestServer server;
  auto host = "127.0.0.1:" + std::to_string(server.port());
  point_at(host, daemon::testing::kTestToken);
  ASSERT_EQ(call("ping"), ok());
  auto live = state->remote_backend.get();
  {
    auto transition = begin_remote_backend_settings_transition(view());
    auto same = settings();
    // Only spaces differ from the host in use. The comparison must trim them, or saving the same
    // address again would drop a working connection.
    same.remote_backend_host = " " + host + " ";
    transition.retire_for_settings(same);
  }
  EXPECT_EQ(state->remote_backend.get(), live);
  EXPECT_TRUE(live->active());
  {
    // The transition begins before the settings change and is given the new ones afterwards, so it
    // can compare the live connection with what is now wanted.
    auto transition = begin_remote_backend_settings_transition(view());
    point_at(host, daemon::testing::kTestToken, types::BackendMode::Local);
    transition.retire_for_settings(settings());
  }
  EXPECT_EQ(state->remote_backend.get(), nullptr);
  EXPECT_FALSE(live->active());
  // A caller may still hold the client after it is retired. Its calls must then fail as
  // disconnected and not go out over the old link.
  EXPECT_EQ(call_remote_with_client(*live, "ping", nullptr).error(), kDisconnected);
  EXPECT_FALSE(is_remote_mode(view()));
}

// What the page's settings update does to a live connection: a change that
// leaves the endpoint alone keeps it, another host or local mode retires it.
TEST_F(RemoteClientTest, SettingsUpdatesFromThePageKeepOrRetireTheConnection) {
  daemon::testing::TestServer first;
  daemon::testing::TestServer second;
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state, emitter));
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          tolvex::testing::app_origin_options());
  // The command takes the whole settings object, so the changes are laid over the current values
  // key by key. An update of just the theme therefore still carries the remote mode, host and
  // token.
  auto update = [&](const json& changes) {
    json next = types::to_parsed_value(settings());
    for (auto it = changes.begin(); it != changes.end(); ++it) next[it.key()] = it.value();
    return tolvex::testing::call_command(dispatcher, "update_app_settings", {{"settings", next}});
  };
  auto host_of = [](const daemon::testing::TestServer& server) { return "127.0.0.1:" + std::to_string(server.port()); };

  auto remote = update({{"backendMode", "remote"},
                        {"remoteBackendHost", host_of(first)},
                        {"remoteBackendToken", daemon::testing::kTestToken}});
  ASSERT_TRUE(remote) << remote.error();
  // The ping makes the connection whose fate the later updates are checked on.
  ASSERT_EQ(call("ping"), ok());
  auto live = state->remote_backend.get();
  ASSERT_NE(live, nullptr);

  auto kept = update({{"theme", "dark"}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(state->remote_backend.get(), live);
  EXPECT_TRUE(live->active());

  auto moved = update({{"remoteBackendHost", host_of(second)}});
  ASSERT_TRUE(moved) << moved.error();
  // Checked before the next call, which shows that the update itself retired the connection and
  // did not leave that to the call.
  EXPECT_FALSE(live->active());
  auto pong = call("ping");
  ASSERT_TRUE(pong) << pong.error();
  auto next = state->remote_backend.get();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, live);

  auto local = update({{"backendMode", "local"}});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(state->remote_backend.get(), nullptr);
  EXPECT_FALSE(next->active());
  EXPECT_FALSE(is_remote_mode(view()));
}

TEST_F(RemoteClientTest, FileReadIsForwardedThroughTheCommand) {
  // Written by the handler on a server thread and read by the test, hence the mutex. Both are
  // declared before the server, whose handler refers to them.
  json seen;
  std::mutex mutex;
  daemon::testing::TestServer server([&](daemon::MethodBindings& m) {
    ASSERT_TRUE(m.bind("file_read", [&](const daemon::MethodCall& c) -> Result<json> {
      std::lock_guard lock(mutex);
      seen = c.params;
      return json{{"content", "from the daemon"}, {"exists", true}, {"truncated", false}};
    }));
  });
  point_at("127.0.0.1:" + std::to_string(server.port()), daemon::testing::kTestToken);
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state, emitter));
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          tolvex::testing::app_origin_options());
  auto answer = tolvex::testing::call_command(dispatcher, "file_read", {{"scope", "global"}, {"kind", "agents"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->to_value().value_or(json()),
            json_of(R"({"exists":true,"content":"from the daemon","truncated":false})"));
  std::lock_guard lock(mutex);
  // The caller gave two arguments, but the daemon sees three: the command fills in the workspace
  // it was not given as null.
  EXPECT_EQ(seen, json_of(R"({"kind":"agents","scope":"global","workspaceId":null})"));
}

// In remote mode the reload runs in the daemon, which has no connected Codex
// session here; its answer comes back through the command unchanged.
TEST_F(RemoteClientTest, CodexReloadIsForwardedToTheDaemonProgram) {
  auto daemon = DaemonProcess::start({.token = "tok-r"});
  ASSERT_TRUE(daemon);
  point_at(daemon->host(), "tok-r");
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state, emitter));
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          tolvex::testing::app_origin_options());
  auto answer = tolvex::testing::call_command(dispatcher, "reload_codex_runtime_config", json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->to_value().value_or(json()),
            json_of(R"({"status":"applied","stage":"noop","restartedSessions":0,)"
                    R"("message":"No connected Codex sessions to reload."})"));

  // The command must hand on the daemon's refusal word for word, and must not fall back to a
  // reload in this process.
  point_at(daemon->host(), "wrong");
  auto refused = tolvex::testing::call_command(dispatcher, "reload_codex_runtime_config", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid token");
}

}  // namespace
}  // namespace tolvex::remote_backend
