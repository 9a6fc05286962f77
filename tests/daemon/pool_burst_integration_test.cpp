// The real tolvex_daemon under a burst of calls that each wait on the
// blocking pool they run on: Codex thread lists, whose local scan is a task of
// that pool nested two deep. More calls are in flight than the pool has
// threads; every one answers with the whole list (no scan given up as
// "local-session-scan-unavailable"), and a cheap call sent after the burst
// answers too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using tolvex::testing::DaemonProcess;
using tolvex::testing::LineClient;

constexpr int kConnections = 8;
constexpr int kCallsPerConnection = 32;  // the daemon's limit in flight for one connection

std::unique_ptr<LineClient> burst_client(std::uint16_t port) {
  auto c = LineClient::connect(port);
  if (!c) return nullptr;
  auto line = c->call(R"({"id":0,"method":"auth","params":"test-token"})");
  return line && line->find("\"ok\":true") != std::string::npos ? std::move(c) : nullptr;
}

TEST(PoolBurst, NestedCallsBeyondThePoolsThreadsAllAnswerInFull) {
  tolvex::testing::TempHome home;
  auto workspace = home.root() / "ws";
  home.write("ws/.keep", "");
  home.write("codex/.keep", "");
  home.write("daemon-data/workspaces.json",
             fmt::format(R"([{{"id":"w1","name":"w1","path":"{}"}}])", workspace.string()));
  auto daemon = DaemonProcess::start(
      {.data_dir = home.root() / "daemon-data", .extra_env = {"CODEX_HOME=" + (home.root() / "codex").string()}});
  ASSERT_TRUE(daemon);

  std::vector<std::unique_ptr<LineClient>> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.push_back(burst_client(daemon->port()));
    ASSERT_TRUE(clients.back());
  }
  auto cheap = burst_client(daemon->port());
  ASSERT_TRUE(cheap);

  // Every call is written before any answer is read.
  for (int c = 0; c < kConnections; ++c) {
    std::string lines;
    for (int i = 1; i <= kCallsPerConnection; ++i)
      lines += fmt::format(R"({{"id":{},"method":"list_threads","params":{{"workspaceId":"w1"}}}})", i) + "\n";
    ASSERT_TRUE(clients[c]->send(lines));
  }
  ASSERT_TRUE(cheap->send_line(R"({"id":1,"method":"get_codex_config_path","params":{}})"));

  auto path = cheap->read_line();
  ASSERT_TRUE(path) << "the cheap call was not answered";
  EXPECT_EQ(*path, fmt::format(R"({{"id":1,"result":"{}"}})", (home.root() / "codex" / "config.toml").string()));

  int full = 0;
  for (int c = 0; c < kConnections; ++c)
    for (int i = 0; i < kCallsPerConnection; ++i) {
      auto line = clients[c]->read_line();
      ASSERT_TRUE(line) << "connection " << c << " answered " << i << " of its calls";
      // Answers of one connection come in the order they finish.
      if (line->find(R"("result":{"result":{"data":[],"nextCursor":null}}})") != std::string::npos) ++full;
      else ADD_FAILURE() << *line;
    }
  EXPECT_EQ(full, kConnections * kCallsPerConnection);
}

// A hundred git status reads at once over four connections, each a libgit2
// read on the blocking pool: every one answers with the dirty file.
TEST(PoolBurst, AHundredGitStatusCallsOverFourConnectionsAllAnswer) {
  tolvex::testing::TempHome home;
  tolvex::testing::GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  repo.write("README.md", "changed\n");
  home.write("daemon-data/workspaces.json",
             fmt::format(R"([{{"id":"g","name":"g","path":"{}"}}])", repo.path().string()));
  auto daemon = DaemonProcess::start({.data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  constexpr int kClients = 4;
  constexpr int kEach = 25;
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(burst_client(daemon->port()));
    ASSERT_TRUE(clients.back());
  }
  for (auto& client : clients) {
    std::string lines;
    for (int i = 1; i <= kEach; ++i)
      lines += fmt::format(R"({{"id":{},"method":"get_git_status","params":{{"workspaceId":"g"}}}})", i) + "\n";
    ASSERT_TRUE(client->send(lines));
  }
  int answered = 0;
  for (int c = 0; c < kClients; ++c) {
    std::vector<bool> seen(kEach + 1, false);
    for (int i = 0; i < kEach; ++i) {
      auto line = clients[c]->read_line();
      ASSERT_TRUE(line) << "connection " << c << " answered " << i << " of its calls";
      EXPECT_NE(line->find(R"("path":"README.md")"), std::string::npos) << *line;
      auto id = std::stoi(line->substr(line->find(R"("id":)") + 5));
      ASSERT_TRUE(id >= 1 && id <= kEach && !seen[id]) << *line;
      seen[id] = true;
      ++answered;
    }
  }
  EXPECT_EQ(answered, kClients * kEach);
}

}  // namespace
}  // namespace tolvex::daemon
