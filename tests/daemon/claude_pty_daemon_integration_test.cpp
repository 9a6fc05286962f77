// Remote Claude terminals in the real tolvex_daemon, over its "claude-pty"
// channel: the real `claude` from the peers runs in a registered workspace,
// offline against the model service, and its output arrives as numbered
// notifications to the opening connection.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

// One connection on the terminal channel: answers by id, notifications kept.
class PtyConnection {
 public:
  static std::unique_ptr<PtyConnection> connect(const testing::DaemonProcess& daemon) {
    auto client = testing::LineClient::connect(daemon.port());
    if (!client) return nullptr;
    std::unique_ptr<PtyConnection> c(new PtyConnection(std::move(client)));
    auto auth = c->call("auth", json{{"token", "test-token"}, {"channel", "claude-pty"}});
    if (!auth || !auth->contains("result")) return nullptr;
    return c;
  }

  std::optional<json> call(const std::string& method, const json& params) {
    auto id = next_id_++;
    if (!client_->send_line(json_text(json{{"id", id}, {"method", method}, {"params", params}}))) return std::nullopt;
    while (auto line = client_->read_line()) {
      auto value = json_of(*line);
      if (value.contains("id") && value["id"] == id) return value;
      notes_.push_back(std::move(value));
    }
    return std::nullopt;
  }

  // Reads notifications until the decoded output holds `text` or the exit came.
  bool wait_for_output(const std::string& text) {
    while (output().find(text) == std::string::npos) {
      auto line = client_->read_line();
      if (!line) return false;
      notes_.push_back(json_of(*line));
    }
    return true;
  }
  std::optional<json> wait_for_exit() {
    for (;;) {
      for (const auto& n : notes_)
        if (n.value("method", "") == "claude-pty-exit") return n.at("params");
      auto line = client_->read_line();
      if (!line) return std::nullopt;
      notes_.push_back(json_of(*line));
    }
  }

  std::string output() const {
    std::string out;
    for (const auto& n : notes_)
      if (n.value("method", "") == "claude-pty-output")
        out += crypto::base64_decode(n["params"]["dataB64"].get<std::string>()).value_or("<bad>");
    return out;
  }
  std::vector<std::uint64_t> seqs() const {
    std::vector<std::uint64_t> out;
    for (const auto& n : notes_)
      if (n.value("method", "") == "claude-pty-output") out.push_back(n["params"]["seq"].get<std::uint64_t>());
    return out;
  }

 private:
  explicit PtyConnection(std::unique_ptr<testing::LineClient> client) : client_(std::move(client)) {}
  std::unique_ptr<testing::LineClient> client_;
  std::uint64_t next_id_ = 1;
  std::vector<json> notes_;
};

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
  auto c = PtyConnection::connect(*daemon);
  ASSERT_TRUE(c);

  auto unknown = c->call("claude_pty_open", json{{"workspaceId", "w9"}, {"terminalId", "t"}, {"cols", 80}, {"rows", 24}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["error"]["message"], "Claude terminal workspace not found");

  auto opened = c->call("claude_pty_open", json{{"workspaceId", "w1"}, {"terminalId", "c1"}, {"cols", 120},
                                                {"rows", 40}, {"model", " claude-opus-5 "}});
  ASSERT_TRUE(opened && opened->contains("result")) << (opened ? json_text(*opened) : "no answer");
  auto session = (*opened)["result"];
  EXPECT_EQ(session["replay"], json::array());
  auto request = [&](const std::string& method, json params) {
    params["sessionId"] = session["sessionId"];
    params["leaseToken"] = session["leaseToken"];
    return c->call(method, params);
  };
  auto type = [&](const std::string& text) {
    auto answer = request("claude_pty_write", json{{"dataB64", crypto::base64_encode(text)}});
    return answer && (*answer)["result"] == json{{"ok", true}};
  };
  // Its prompt mark says it is ready for keys.
  ASSERT_TRUE(c->wait_for_output("\xE2\x9D\xAF")) << c->output();
  ASSERT_TRUE(type("say hi"));
  ASSERT_TRUE(type("\r"));
  ASSERT_TRUE(model.wait_for_model_requests(1, testing::hang_deadline())) << c->output();
  EXPECT_EQ(model.model_requests().front().model, "claude-opus-5");
  EXPECT_TRUE(c->wait_for_output("Zebrafish")) << c->output();
  auto resized = request("claude_pty_resize", json{{"cols", 100}, {"rows", 30}});
  ASSERT_TRUE(resized);
  EXPECT_EQ((*resized)["result"], (json{{"ok", true}}));

  ASSERT_TRUE(type("/exit"));
  ASSERT_TRUE(type("\r"));
  auto exit = c->wait_for_exit();
  ASSERT_TRUE(exit) << c->output();
  EXPECT_EQ((*exit)["reason"], "eof");
  EXPECT_EQ((*exit)["sessionId"], session["sessionId"]);
  // Every frame came once, in order, numbered from 1.
  auto seqs = c->seqs();
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i + 1);
  auto late = request("claude_pty_write", json{{"dataB64", ""}});
  ASSERT_TRUE(late);
  EXPECT_EQ((*late)["error"]["message"], "Claude terminal session not found");
}

}  // namespace
}  // namespace tolvex
