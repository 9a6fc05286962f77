// A Claude terminal opened through the command table in remote mode runs the
// real `claude` inside the real tolvex_daemon, offline against the model
// service, and its output reaches the front end as "terminal-output".

#include <gtest/gtest.h>

#include <filesystem>

#include "support/agents.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "terminal/terminal_fixture.h"

namespace tolvex::terminal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_text;

std::string error_text(const command_registry::CommandAnswer& answer) { return answer ? "" : answer.error(); }

TEST(RemoteClaudeTerminal, RealClaudeInTheDaemonReachesTheFrontEnd) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::ModelService model;
  model.set_fallback(testing::ModelReply::say({"Zebra", "fish"}));
  testing::TerminalProgram t;
  const std::string ws = t.workspace.path().string();
  const std::string key = "sk-ant-remote-test-0123456789abcdefghij";
  json config = testing::interactive_claude_config(key, ws);
  t.home.write("daemon-home/.claude.json", json_text(config));
  t.home.write("daemon-data/workspaces.json", json_text(json::array({{{"id", "w1"}, {"name", "w1"}, {"path", ws}}})));
  t.home.write("daemon-data/settings.json", json_text(json{{"claudeBin", claude.string()}}));
  auto daemon = testing::DaemonProcess::start({.token = "tok",
                                               .data_dir = t.home.root() / "daemon-data",
                                               .extra_env = {"HOME=" + (t.home.root() / "daemon-home").string(),
                                                             "ANTHROPIC_BASE_URL=" + model.base_url(),
                                                             "ANTHROPIC_API_KEY=" + key,
                                                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                                             "DISABLE_AUTOUPDATER=1"}});
  ASSERT_TRUE(daemon);
  t.program->state->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = daemon->host();
    s.remote_backend_token = "tok";
  });

  auto opened = t.open("w1", "c1", {{"kind", "claude"}, {"model", "claude-opus-5"}, {"cols", 120}, {"rows", 40}});
  ASSERT_TRUE(opened) << opened.error();
  auto session_id = opened->to_value()->at("id");
  // An open of a key with a live lease answers that lease.
  auto again = t.open("w1", "c1", {{"kind", "claude"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_value()->at("id"), session_id);

  ASSERT_TRUE(t.events->wait_for_output("c1", "\xE2\x9D\xAF")) << t.events->output_of("c1");
  ASSERT_TRUE(t.write("w1", "c1", "say hi")) << error_text(t.write("w1", "c1", ""));
  ASSERT_TRUE(t.write("w1", "c1", "\r"));
  ASSERT_TRUE(model.wait_for_model_requests(1, testing::hang_deadline())) << t.events->output_of("c1");
  EXPECT_EQ(model.model_requests().front().model, "claude-opus-5");
  EXPECT_TRUE(t.events->wait_for_output("c1", "Zebrafish")) << t.events->output_of("c1");
  // Live output carries the daemon's session and numbering, in order.
  std::uint64_t last = 0;
  for (const auto& e : t.events->events()) {
    if (e.name != "terminal-output") continue;
    EXPECT_EQ(e.payload["sessionId"], session_id);
    EXPECT_GT(e.payload["seq"].get<std::uint64_t>(), last);
    last = e.payload["seq"].get<std::uint64_t>();
  }

  ASSERT_TRUE(t.write("w1", "c1", "/exit"));
  ASSERT_TRUE(t.write("w1", "c1", "\r"));
  ASSERT_TRUE(testing::eventually([&] { return t.events->count("terminal-exit") == 1; })) << t.events->output_of("c1");
  for (const auto& e : t.events->events())
    if (e.name == "terminal-exit") {
      EXPECT_EQ(e.payload["sessionId"], session_id);
      EXPECT_EQ(e.payload["reason"], "eof");
    }
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  EXPECT_FALSE(t.write("w1", "c1", "x"));
}

TEST(RemoteClaudeTerminal, CloseEndsTheDaemonSessionWithoutASecondExit) {
  testing::TerminalProgram t;
  const std::string ws = t.workspace.path().string();
  // A stand-in that only echoes: the close, not the program, ends it.
  auto stand_in = t.home.write("bin/claude", "#!/bin/sh\nprintf 'ready\\n'\nexec cat\n");
  fs::permissions(stand_in, fs::perms::owner_all);
  t.home.write("daemon-data/workspaces.json", json_text(json::array({{{"id", "w1"}, {"name", "w1"}, {"path", ws}}})));
  t.home.write("daemon-data/settings.json", json_text(json{{"claudeBin", stand_in.string()}}));
  auto daemon = testing::DaemonProcess::start({.token = "tok", .data_dir = t.home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  t.program->state->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = daemon->host();
    s.remote_backend_token = "tok";
  });
  ASSERT_TRUE(t.open("w1", "c1", {{"kind", "claude"}}));
  ASSERT_TRUE(t.events->wait_for_output("c1", "ready"));
  // Split inside a character: one whole "é" comes back.
  ASSERT_TRUE(t.write("w1", "c1", "caf\xC3\xA9\r"));
  ASSERT_TRUE(t.events->wait_for_output("c1", "caf\xC3\xA9"));
  ASSERT_TRUE(t.close("w1", "c1"));
  EXPECT_FALSE(t.registry().remote.has_lease("w1", "c1"));
  // The daemon's "closed" exit matches no lease any more: no event for it.
  auto probe = t.open("w1", "c2", {{"kind", "claude"}});
  ASSERT_TRUE(probe);
  ASSERT_TRUE(t.events->wait_for_output("c2", "ready"));
  EXPECT_EQ(t.events->count("terminal-exit"), 0u);
  ASSERT_TRUE(t.close("w1", "c2"));
}

}  // namespace
}  // namespace tolvex::terminal
