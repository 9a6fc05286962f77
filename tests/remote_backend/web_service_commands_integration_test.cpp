// The desktop's three web service commands, through its command table, in
// remote mode against the real tolvex_daemon.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "program/commands.h"
#include "remote_backend/daemon_control.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::remote_backend {
namespace {

using tolvex::testing::json_of;

// Runs commands against a fresh data folder for each test. The order of the members matters: home
// must exist before state loads from it, and the dispatcher stays empty until the constructor body
// has filled a registry to move into it.
struct WebServiceCommands : ::testing::Test {
  tolvex::testing::TempHome home;
  std::shared_ptr<state::AppState> state = state::AppState::load(home.data());
  std::optional<command_registry::Dispatcher> dispatcher;

  WebServiceCommands() {
    command_registry::CommandRegistry registry;
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // registration is only noted here.
    EXPECT_TRUE(program::register_backend_commands(registry, state));
    dispatcher.emplace(std::move(registry), command_registry::CommandServices{},
                       tolvex::testing::app_origin_options());
  }
  void remote(const std::string& host, const std::string& token) {
    state->app_settings.with([&](types::AppSettings& s) {
      s.backend_mode = types::BackendMode::Remote;
      s.remote_backend_host = host;
      s.remote_backend_token = token;
    });
  }
  // The answer's text, or "error: " and the error.
  std::string call(const std::string& command, const nlohmann::json& args) {
    // Success and refusal are folded into one string, so a test can compare either with a single
    // EXPECT_EQ.
    auto answer = tolvex::testing::call_command(*dispatcher, command, args);
    if (!answer) return "error: " + std::string(answer.error());
    return answer->text();
  }
};

TEST_F(WebServiceCommands, ForwardToTheDaemon) {
  auto daemon = tolvex::testing::DaemonProcess::start({.token = "daemon-tok"});
  ASSERT_TRUE(daemon);
  remote(daemon->host(), "daemon-tok");
  EXPECT_EQ(call("start_web_server", {{"port", 1023}}), "error: WEB_SERVICE_PORT_INVALID:1023")
      << "the daemon's refusal comes back unchanged";
  // Port 0: one of the system's choice (the test daemon runs with --web-any-port).
  auto started = json_of(call("start_web_server", {{"port", 0}, {"token", "  spaced-web-token-123  "}}));
  EXPECT_EQ(started["running"], true);
  // The default of 0 turns a missing webPort into a failure of the next check instead of an
  // exception.
  auto port = started.value("webPort", 0);
  EXPECT_GT(port, 1023);
  EXPECT_EQ(started["webAccessToken"], "spaced-web-token-123") << "sent as given, trimmed by the daemon";
  EXPECT_EQ(started["rpcEndpoint"], daemon->host());
  auto status = call("get_web_server_status", nlohmann::json::object());
  // The whole objects are compared, so the status must repeat the chosen port, the trimmed token
  // and the endpoint exactly as the start answered them.
  EXPECT_EQ(json_of(status), started);
  EXPECT_EQ(call("start_web_server", nlohmann::json::object()), "error: WEB_SERVICE_ALREADY_RUNNING");
  auto stopped = json_of(call("stop_web_server", nlohmann::json::object()));
  EXPECT_EQ(stopped["running"], false);
  // The port stays in the answer after the stop; only the running flag changes.
  EXPECT_EQ(stopped["webPort"], port);
}

TEST_F(WebServiceCommands, WithoutADaemon) {
  // Local mode: nothing is forwarded and nothing started.
  const std::string local_status =
      call("get_web_server_status", nlohmann::json::object());
  // The answer is compared as text, which pins the order of the keys as well as their values. The
  // host is read from the settings because this test has not set one yet.
  EXPECT_EQ(local_status, R"({"addresses":[],"lastError":"remote backend is disabled in local mode","rpcEndpoint":")" +
                              state->app_settings.get().remote_backend_host +
                              R"(","running":false,"webAccessToken":null,"webPort":3080})");
  // Stopping is refused with an error, whereas the status above is still answered and carries the
  // same words in lastError.
  EXPECT_EQ(call("stop_web_server", nlohmann::json::object()), "error: remote backend is disabled in local mode");

  // A non-loopback endpoint where nothing listens: no daemon is started, and
  // the status says why, its keys in name order.
  auto nothing = tolvex::testing::RefusingPort::open();
  ASSERT_TRUE(nothing);
  const std::string host = "0.0.0.0:" + std::to_string(nothing->port());
  remote(host, "tok");
  // A port other than the 3080 seen above shows that a status composed without a daemon takes
  // webPort from the settings.
  state->app_settings.with([](types::AppSettings& s) { s.web_service_port = 4321; });
  auto status = call("get_web_server_status", nlohmann::json::object());
  // Only the text before and after the connection error is fixed. What the system says about the
  // failure stands between the two and is left open.
  const std::string head = R"({"addresses":[],"lastError":"Failed to connect to remote backend at )" + host + ": ";
  EXPECT_TRUE(status.starts_with(head)) << status;
  EXPECT_TRUE(status.ends_with(R"(","rpcEndpoint":")" + host + R"(","running":false,"webAccessToken":null,"webPort":4321})"))
      << status;
  auto start = call("start_web_server", nlohmann::json::object());
  EXPECT_TRUE(start.starts_with("error: Failed to connect to remote backend at " + host)) << start;
}

TEST_F(WebServiceCommands, StartsALoopbackDaemonWhenNoneAnswers) {
  // Declared before the override of PATH below, so that the change is undone when the test ends,
  // on a failed assertion too.
  env::ScopedOverrides restore_env;
  core::ScopedTimeoutOverride slower_polls{kDaemonPollInterval.name(), std::chrono::milliseconds(1500)};
  // The folder of the daemon under test goes in front, so a lookup by name finds that binary
  // before any other one installed on the machine.
  env::set_override("PATH", tolvex::testing::DaemonProcess::binary().parent_path().string() + ":" +
                                env::get_or("PATH", "/usr/bin:/bin"));
  // The daemon is started on the configured host's own port; a port some
  // other program holds is given up for another.
  std::uint16_t port = 0;
  nlohmann::json status;
  std::optional<std::vector<std::uint32_t>> pids;
  // Returning false gives the candidate port up and asks for another; returning true ends the
  // search. Because port is assigned on every try, it holds the accepted candidate afterwards.
  ASSERT_TRUE(tolvex::testing::with_fixed_port([&](std::uint16_t candidate) {
    port = candidate;
    remote("127.0.0.1:" + std::to_string(port), "auto-started-token");
    // Asking for the status is enough to bring the daemon up: no start command is sent in this
    // test.
    status = json_of(call("get_web_server_status", nlohmann::json::object()));
    auto found = collect_listener_pids(port);
    if (!found || found->empty()) return false;
    // The arguments in /proc cmdline are separated by NUL bytes. The stream is read to its end
    // into a std::string, whose find looks past them.
    std::ifstream cmdline("/proc/" + std::to_string(found->front()) + "/cmdline", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(cmdline), {}).find("tolvex_daemon") == std::string::npos) return false;
    // Filled only once the listener is known to be the daemon, so the processes ended at the
    // bottom of the test are never those of another program.
    pids = *found;
    return true;
  }));
  ASSERT_TRUE(pids);
  EXPECT_EQ(pids->size(), 1u) << "one daemon was started";
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["rpcEndpoint"], "127.0.0.1:" + std::to_string(port)) << "the daemon's own status";
  // The status composed without a daemon always carries lastError in the tests above, so its
  // absence tells the two answers apart.
  EXPECT_FALSE(status.contains("lastError")) << tolvex::testing::json_text(status);
  // The daemon is a process of its own, not a DaemonProcess object that this test holds, so it has
  // to be ended by its pid.
  ASSERT_TRUE(terminate_pids(*pids));
}

}  // namespace
}  // namespace tolvex::remote_backend
