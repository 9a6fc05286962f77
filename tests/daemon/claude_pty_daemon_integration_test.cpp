// Remote Claude terminals in the real tolvex_daemon, over its "claude-pty"
// channel: the real `claude` from the peers runs in a registered workspace,
// offline against the model service, and its output arrives as numbered
// notifications to the opening connection.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_text;

bool is_pty_output(const json& note) { return note.value("method", "") == "claude-pty-output"; }
// What a notification adds to the terminal's output, decoded.
std::string pty_output_in(const json& note) {
  if (!is_pty_output(note)) return "";
  return crypto::base64_decode(note["params"]["dataB64"].get<std::string>()).value_or("<bad>");
}

std::string pty_output_of(const testing::DaemonClient& c) {
  std::string out;
  for (const auto& n : c.notes()) out += pty_output_in(n);
  return out;
}

// Reads notifications until the output holds `text`; false when the
// connection ends first.
bool wait_for_pty_output(testing::DaemonClient& c, const std::string& text) {
  std::string out;
  auto holds = [&](const json& n) { return (out += pty_output_in(n)).find(text) != std::string::npos; };
  return c.wait_for_note(holds).has_value();
}

TEST(ClaudePtyDaemon, TheRealClaudeRunsInTheDaemonAndItsOutputReachesTheClient) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::ModelService model;
  model.set_fallback(testing::ModelReply::say({"Zebra", "fish"}));
  testing::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "ws");
  const std::string key = "sk-ant-daemon-test-0123456789abcdefghij";
  json config = testing::interactive_claude_config(key, dir / "ws");
  dir.write("home/.claude.json", json_text(config));
  dir.write("data/workspaces.json",
            json_text(json::array({{{"id", "w1"}, {"name", "one"}, {"path", (dir / "ws").string()}}})));
  dir.write("data/settings.json", json_text(json{{"claudeBin", claude.string()}}));
  auto daemon = testing::DaemonProcess::start({.data_dir = dir / "data",
                                               .extra_env = {"HOME=" + (dir / "home").string(),
                                                             "ANTHROPIC_BASE_URL=" + model.base_url(),
                                                             "ANTHROPIC_API_KEY=" + key,
                                                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                                             "DISABLE_AUTOUPDATER=1"}});
  ASSERT_TRUE(daemon);
  auto c = testing::DaemonClient::connect(*daemon, {.channel = "claude-pty"});
  ASSERT_TRUE(c);

  auto unknown = c->call("claude_pty_open", json{{"workspaceId", "w9"}, {"terminalId", "t"}, {"cols", 80}, {"rows", 24}});
  ASSERT_FALSE(unknown.is_null());
  EXPECT_EQ(unknown["error"]["message"], "Claude terminal workspace not found");

  auto opened = c->call("claude_pty_open", json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"cols", 120},
                                                {"rows", 40}, {"model", " claude-opus-5 "}});
  ASSERT_TRUE(opened.contains("result")) << json_text(opened);
  auto session = opened["result"];
  EXPECT_EQ(session["replay"], json::array());
  auto request = [&](const std::string& method, json params) {
    params["sessionId"] = session["sessionId"];
    params["leaseToken"] = session["leaseToken"];
    return c->call(method, params);
  };
  auto type = [&](const std::string& text) {
    auto answer = request("claude_pty_write", json{{"dataB64", crypto::base64_encode(text)}});
    return answer.contains("result") && answer["result"] == json{{"ok", true}};
  };
  // Its prompt mark says it is ready for keys.
  ASSERT_TRUE(wait_for_pty_output(*c, "\xE2\x9D\xAF")) << pty_output_of(*c);
  ASSERT_TRUE(type("say hi"));
  ASSERT_TRUE(type("\r"));
  ASSERT_TRUE(model.wait_for_model_requests(1, testing::hang_deadline())) << pty_output_of(*c);
  EXPECT_EQ(model.model_requests().front().model, "claude-opus-5");
  EXPECT_TRUE(wait_for_pty_output(*c, "Zebrafish")) << pty_output_of(*c);
  auto resized = request("claude_pty_resize", json{{"cols", 100}, {"rows", 30}});
  EXPECT_EQ(resized["result"], (json{{"ok", true}})) << json_text(resized);

  ASSERT_TRUE(type("/exit"));
  ASSERT_TRUE(type("\r"));
  auto exit = c->wait_for("claude-pty-exit");
  ASSERT_TRUE(exit) << pty_output_of(*c);
  EXPECT_EQ((*exit)["reason"], "eof");
  EXPECT_EQ((*exit)["sessionId"], session["sessionId"]);
  // Every frame came once, in order, numbered from 1.
  std::uint64_t seq = 0;
  for (const auto& n : c->notes()) {
    if (is_pty_output(n)) { EXPECT_EQ(n["params"]["seq"].get<std::uint64_t>(), ++seq); }
  }
  auto late = request("claude_pty_write", json{{"dataB64", ""}});
  EXPECT_EQ(late["error"]["message"], "Claude terminal session not found") << json_text(late);
}

}  // namespace
}  // namespace tolvex
