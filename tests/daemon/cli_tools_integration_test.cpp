// The agent tooling a remote client runs on the daemon's machine through the
// real tolvex_daemon: doctors, the launch preview, and the installer, which
// plans and runs as the "remote" backend and reports its progress to every
// control connection.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/web_client.h"
#include "support/peers.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::LineClient;

// npm as the installer sees it; `npm install` exits as FAKE_NPM_STATUS says.
constexpr const char* kFakeNpm = R"sh(
case "$1" in
  --version) echo 10.2.0 ;;
  config) echo "$FAKE_NPM_PREFIX" ;;
  install)
    echo "added 1 package"
    [ "$(cat "$FAKE_NPM_STATUS")" = 0 ] || { echo "no space left" >&2; exit 1; } ;;
esac
)sh";

struct DaemonCliTools : ::testing::Test {
  tolvex::testing::TempHome home;
  tolvex::testing::FakeBin bin;
  std::filesystem::path status_file = home.root() / "npm-status";
  std::unique_ptr<tolvex::testing::DaemonProcess> daemon;
  std::unique_ptr<tolvex::testing::DaemonClient> client;
  std::size_t events_from = 0;  // where events() begins in the client's notes

  void SetUp() override {
    bin.add("node", "echo v20.11.0");
    bin.add("npm", kFakeNpm);
    home.write("npm-status", "0");
    // The daemon takes PATH from a login shell, which reads the user's profile.
    ::tolvex::testing::write_login_profile(home.home(), {bin.dir()});
    // Were the real npm found after all, it installs nothing anywhere that matters.
    daemon = tolvex::testing::DaemonProcess::start(
        {.token = "tok",
         .data_dir = home.root() / "daemon-data",
         .extra_env = {"FAKE_NPM_PREFIX=" + home.root().string(), "FAKE_NPM_STATUS=" + status_file.string(),
                       "HOME=" + home.home().string(), "NPM_CONFIG_PREFIX=" + (home.root() / "npm-prefix").string(),
                       "npm_config_offline=true"}});
    ASSERT_TRUE(daemon);
    client = tolvex::testing::DaemonClient::connect(*daemon, {.token = "tok"});
    ASSERT_TRUE(client);
  }

  json call(std::string_view method, std::string_view params) {
    auto answer = client->call(std::string(method), json_of(params));
    if (answer.is_null()) ADD_FAILURE() << method << ": no answer";
    return answer;
  }
  // The installer's notifications since the last clear_events(): those that
  // came before the answers of the calls made since.
  std::vector<json> events() const {
    std::vector<json> out;
    const auto& notes = client->notes();
    for (std::size_t i = events_from; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].value("method", ""), "cli-installer-event") << notes[i];
      out.push_back(notes[i].value("params", json()));
    }
    return out;
  }
  void clear_events() { events_from = client->notes().size(); }
};

TEST_F(DaemonCliTools, InstallerPlansAndRunsAsTheRemoteBackend) {
  const char* install = R"({"engine":"codex","action":"installLatest","strategy":"npmGlobal","runId":" r1 "})";
  auto plan = call("cli_install_plan", install);
  ASSERT_TRUE(plan.contains("result")) << plan;
  EXPECT_EQ(plan["result"]["backend"], "remote");
  EXPECT_EQ(plan["result"]["canRun"], true) << plan;

  auto ok = call("cli_install_run", install);
  ASSERT_TRUE(ok.contains("result")) << ok;
  EXPECT_EQ(ok["result"]["ok"], true);
  EXPECT_EQ(ok["result"]["backend"], "remote");
  EXPECT_EQ(ok["result"]["stdoutSummary"], "added 1 package");
  auto events = this->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["phase"], "started");
  EXPECT_EQ(events.back()["phase"], "finished");
  for (const auto& e : events) {
    EXPECT_EQ(e["backend"], "remote") << e;
    EXPECT_EQ(e["runId"], "r1") << e;
  }

  home.write("npm-status", "1");
  clear_events();
  auto failed = call("cli_install_run", install);
  ASSERT_TRUE(failed.contains("result")) << failed;
  EXPECT_EQ(failed["result"]["ok"], false);
  EXPECT_EQ(failed["result"]["details"], "CLI installer exited with a non-zero status.");
  events = this->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["phase"], "error");

  // A run that cannot start says why in its answer, and emits nothing.
  clear_events();
  auto blocked = call("cli_install_run", R"({"engine":"claude","action":"installLatest","strategy":"cliSelfUpdate"})");
  ASSERT_TRUE(blocked.contains("result")) << blocked;
  EXPECT_EQ(blocked["result"]["ok"], false);
  EXPECT_TRUE(this->events().empty());
}

TEST_F(DaemonCliTools, ParametersAreReadWithTheProtocolsTexts) {
  struct Case {
    const char* method;
    const char* params;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"cli_install_plan", R"({"engine":"gemini","action":"installLatest","strategy":"npmGlobal"})",
       "invalid cli installer engine: "},
      {"cli_install_plan", R"({"engine":"codex","action":"installLatest"})", "invalid cli installer strategy: "},
      {"cli_install_run", "null", "invalid cli installer engine: "},
  };
  for (const auto& c : cases) {
    auto answer = call(c.method, c.params);
    ASSERT_TRUE(answer.contains("error")) << answer;
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(c.error_prefix)) << answer;
  }
  // The doctors and the preview answer on the daemon's machine; a blank
  // workspace id previews the global profile, and a draft flag that is not a
  // boolean counts as false.
  for (auto [method, params] : {std::pair{"codex_doctor", R"({"codexBin":"/nonexistent/codex"})"},
                                std::pair{"claude_doctor", "{}"},
                                std::pair{"codex_preview_launch_profile",
                                          R"({"workspaceId":"  ","useWorkspaceDraft":"true"})"}}) {
    auto answer = call(method, params);
    EXPECT_TRUE(answer.contains("result") && answer["result"].is_object()) << method << ": " << answer;
  }
}

// npm whose install prints a long progress line per line, many of them.
std::string flooding_npm() {
  return R"sh(
case "$1" in
  --version) echo 10.2.0 ;;
  config) echo "$FAKE_NPM_PREFIX" ;;
  install) yes "fetching )sh" + std::string(940, '.') + R"sh(" | head -n "$FAKE_NPM_LINES" ;;
esac
)sh";
}

// A control connection that stops reading while the installer floods it falls
// behind and skips notifications; the daemon says so once each time it falls
// behind, with the count, not once per skipped notification.
TEST(DaemonNotifications, AReceiverThatFallsBehindIsLoggedOncePerEpisode) {
  tolvex::testing::TempHome home;
  tolvex::testing::FakeBin bin;
  bin.add("node", "echo v20.11.0");
  bin.add("npm", flooding_npm());
  ::tolvex::testing::write_login_profile(home.home(), {bin.dir()});
  auto daemon = tolvex::testing::DaemonProcess::start(
      {.token = "tok",
       .data_dir = home.root() / "daemon-data",
       .extra_env = {"FAKE_NPM_PREFIX=" + home.root().string(), "HOME=" + home.home().string(),
                     "NPM_CONFIG_PREFIX=" + (home.root() / "npm-prefix").string(), "npm_config_offline=true",
                     "FAKE_NPM_LINES=24000", "TOLVEX_LOG=1"}});
  ASSERT_TRUE(daemon);
  const char* auth = R"({"id":0,"method":"auth","params":"tok"})";
  auto driver = LineClient::connect(daemon->port());
  ASSERT_TRUE(driver && driver->call(auth));
  // From another loopback address, which names it in the log.
  auto stalled = LineClient::connect(daemon->port(), "127.0.0.1", "127.0.0.2");
  ASSERT_TRUE(stalled);
  ASSERT_EQ(stalled->call(auth), R"({"id":0,"result":{"channel":"control","ok":true}})");

  auto is_lag_note = [](const std::string& line) {
    return line.find("(127.0.0.2) fell behind: ") != std::string::npos;
  };
  for (int episode = 1; episode <= 2; ++episode) {
    ASSERT_TRUE(driver->send_line(fmt::format(
        R"({{"id":{},"method":"cli_install_run","params":{{"engine":"codex","action":"installLatest","strategy":"npmGlobal","runId":"run-{}"}}}})",
        episode, episode)));
    for (;;) {
      auto line = driver->read_line();
      ASSERT_TRUE(line) << "no answer to run " << episode;
      if (line->starts_with(fmt::format(R"({{"id":{},)", episode))) {
        EXPECT_NE(line->find(R"("ok":true)"), std::string::npos) << *line;
        break;
      }
    }
    // The stalled connection reads again: it gets the run's end, having
    // skipped part of its middle.
    std::size_t got = 0;
    for (;;) {
      auto line = stalled->read_line();
      ASSERT_TRUE(line) << "the stalled connection ended";
      ++got;
      auto event = json_of(*line)["params"];
      if (event.value("runId", "") == fmt::format("run-{}", episode) && event.value("phase", "") == "finished") break;
    }
    EXPECT_LT(got, 24000u);
    for (;;) {
      auto line = daemon->read_stderr_line();
      ASSERT_TRUE(line) << "no note of episode " << episode;
      if (!is_lag_note(*line)) continue;
      auto count = std::stoul(line->substr(line->find("fell behind: ") + 13));
      EXPECT_GT(count, 0u) << *line;
      break;
    }
  }
  // Nothing more was said of it: once per episode.
  daemon->kill();
  while (auto line = daemon->read_stderr_line()) EXPECT_FALSE(is_lag_note(*line)) << *line;
}

// The web service's relay is a page's way to the events, and a page reads
// late (each message is a task of its own in a browser): one that reads
// nothing while the installer floods it, then reads, gets every notification
// a plain connection got, and the daemon notes no fall behind for it.
TEST(DaemonNotifications, ThePageOfARelayThatReadsLateSkipsNothing) {
  tolvex::testing::TempHome home;
  tolvex::testing::FakeBin bin;
  bin.add("node", "echo v20.11.0");
  bin.add("npm", flooding_npm());
  ::tolvex::testing::write_login_profile(home.home(), {bin.dir()});
  auto daemon = tolvex::testing::DaemonProcess::start(
      {.token = "tok",
       .data_dir = home.root() / "daemon-data",
       .extra_env = {"FAKE_NPM_PREFIX=" + home.root().string(), "HOME=" + home.home().string(),
                     "NPM_CONFIG_PREFIX=" + (home.root() / "npm-prefix").string(), "npm_config_offline=true",
                     "FAKE_NPM_LINES=24000", "TOLVEX_LOG=1"}});
  ASSERT_TRUE(daemon);
  auto driver = LineClient::connect(daemon->port());
  ASSERT_TRUE(driver && driver->call(R"({"id":0,"method":"auth","params":"tok"})"));
  const std::string web_token = "relay-token-0123456789";
  ASSERT_TRUE(driver->send_line(R"({"id":1,"method":"start_web_server","params":{"port":0,"token":")" + web_token +
                                R"("}})"));
  std::uint16_t web_port = 0;
  while (auto line = driver->read_line()) {
    auto answer = json_of(*line);
    if (answer.value("id", -1) != 1) continue;
    web_port = answer["result"].value("webPort", 0);
    break;
  }
  ASSERT_NE(web_port, 0);
  // One page takes a message per line; the other asked for runs of lines.
  auto page = tolvex::testing::WsClient::connect(web_port, "/ws?token=" + web_token);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->read(), R"({"method":"web-service-ready","params":{"ok":true}})");
  // Its socket holds little, so while it reads nothing the relay's lines wait
  // (left to grow, the kernel's buffers could take the whole flood).
  auto runs = tolvex::testing::WsClient::connect(web_port, "/ws?token=" + web_token + "&batch=1", {}, nullptr, 64 * 1024);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->read(), R"({"method":"web-service-ready","params":{"ok":true}})");

  ASSERT_TRUE(driver->send_line(
      R"({"id":2,"method":"cli_install_run","params":{"engine":"codex","action":"installLatest","strategy":"npmGlobal","runId":"run-1"}})"));
  auto of_the_run = [](const std::string& line) {
    auto value = json_of(line);
    return value.value("method", "") == "cli-installer-event" && value["params"].value("runId", "") == "run-1";
  };
  std::size_t plain = 0;
  for (;;) {
    auto line = driver->read_line();
    ASSERT_TRUE(line) << "no answer to the run";
    if (line->starts_with(R"({"id":2,)")) {
      EXPECT_NE(line->find(R"("ok":true)"), std::string::npos) << *line;
      break;
    }
    if (of_the_run(*line)) ++plain;
  }
  ASSERT_GT(plain, 24000u);
  // Only now does the page read.
  std::size_t relayed = 0;
  for (;;) {
    auto message = page->read();
    ASSERT_TRUE(message) << "the relay ended after " << relayed << " of " << plain;
    if (!of_the_run(*message)) continue;
    ++relayed;
    if (json_of(*message)["params"].value("phase", "") == "finished") break;
  }
  EXPECT_EQ(relayed, plain);
  std::size_t in_runs = 0, longest_run = 0;
  for (bool finished = false; !finished;) {
    auto message = runs->read();
    ASSERT_TRUE(message) << "the relay ended after " << in_runs << " of " << plain;
    std::size_t lines = 0;
    std::string_view rest = *message;
    while (!rest.empty()) {
      auto feed = rest.find('\n');
      std::string line(rest.substr(0, feed));
      rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
      ++lines;
      if (!of_the_run(line)) continue;
      ++in_runs;
      if (json_of(line)["params"].value("phase", "") == "finished") finished = true;
    }
    longest_run = std::max(longest_run, lines);
  }
  EXPECT_EQ(in_runs, plain);
  // What waited while the page read nothing (megabytes: its socket holds
  // 64 KiB) went in runs (of some fifty of these lines, a run being under
  // 64 KiB); once it reads, lines go as they come, so how many messages
  // there are in all depends on the machine's pace.
  EXPECT_GT(longest_run, 20u) << "lines that waited went in runs";
  daemon->kill();
  while (auto line = daemon->read_stderr_line())
    EXPECT_EQ(line->find("fell behind"), std::string::npos) << *line;
}

}  // namespace
}  // namespace tolvex::daemon
