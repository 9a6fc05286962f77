// A remote client manages the daemon's workspaces and worktrees through the
// real tolvex_daemon, with real git repositories: the registry's functions
// as the desktop runs them, the protocol's key spellings and field rules,
// the "ok" form, and a removal that ends the workspace's remote Claude
// terminals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::DaemonClient;

// The command lines of the processes whose parent is `pid`.
std::vector<std::string> children_of(pid_t pid) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != pid) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    out.emplace_back((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(DaemonWorkspaces, RegistryAndWorktreesThroughTheDaemon) {
  // A worktree starts its Codex app-server, so the host has codex too.
  TOLVEX_REQUIRE_PEER(codex, "codex");
  tolvex::testing::TempHome home;
  tolvex::testing::ModelService model;
  auto codex_env = tolvex::testing::codex_setup(home, model, codex).env;
  tolvex::testing::GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  tolvex::testing::TempDir origin;
  repo.must_git({"init", "--bare", "-q", origin.path().string()});
  repo.must_git({"remote", "add", "origin", origin.path().string()});
  repo.must_git({"push", "-q", "origin", "main"});
  // Claude comes first: the workspace is added without a Codex app-server.
  tolvex::testing::FakeBin bin;
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  home.write("daemon-data/settings.json", json_text(json{{"claudeBin", claude.string()}, {"codexBin", codex.string()}}));
  std::vector<std::string> extra_env;
  for (const auto& [name, value] : codex_env) extra_env.push_back(name + "=" + value);
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = home.root() / "daemon-data", .extra_env = extra_env});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  const std::string path = repo.path().string();

  auto added = c->result("add_workspace", {{"path", path}});
  ASSERT_TRUE(added.is_object()) << added;
  const std::string id = added["id"];
  EXPECT_EQ(c->result("add_workspace", {{"path", path}})["id"], id);
  EXPECT_EQ(c->result("is_workspace_path_dir", {{"path", path}}), true);
  for (const auto& child : children_of(daemon->pid())) EXPECT_EQ(child.find("app-server"), std::string::npos) << child;

  auto worktree = c->result(
      "add_worktree", {{"parentId", id}, {"branch", "feature"}, {"baseRef", "main"}, {"publishToOrigin", "false"}});
  ASSERT_TRUE(worktree.is_object()) << worktree;
  const std::string wt = worktree["id"];
  // A publish flag that is not a boolean counts as absent, and absent publishes.
  EXPECT_EQ(repo.must_git({"ls-remote", "--heads", "origin", "feature"}).empty(), false);
  EXPECT_TRUE(c->result("worktree_setup_status", {{"workspaceId", wt}}).is_object());

  const fs::path made = home.root() / "made" / "here";
  struct Case {
    const char* method;
    json params;
    json expected;
  };
  const Case cases[] = {
      {"ensure_workspace_path_dir", {{"path", made.string()}}, {{"ok", true}}},
      {"ensure_workspace_path_dir", {{"path", "relative/dir"}}, "error: Workspace path must be absolute."},
      {"worktree_setup_mark_ran", {{"workspaceId", wt}}, {{"ok", true}}},
      {"connect_workspace", {{"id", id}, {"recoverySource", 5}}, {{"ok", true}}},
      {"rename_worktree_upstream", {{"id", wt}, {"oldBranch", "feature"}}, "error: missing or invalid `newBranch`"},
      {"update_workspace_settings", {{"id", id}}, nullptr},  // the decoder's message, checked below
      {"remove_worktree", json::array(), "error: missing `id`"},
  };
  for (const auto& step : cases) {
    auto got = c->result(step.method, step.params);
    if (step.expected.is_null()) {
      ASSERT_TRUE(got.is_string()) << got;
      EXPECT_TRUE(got.get<std::string>().starts_with("error: ")) << got;
      EXPECT_EQ(got.get<std::string>().find("missing or invalid"), std::string::npos) << got;
      continue;
    }
    EXPECT_EQ(got, step.expected) << step.method << " " << step.params;
  }
  EXPECT_TRUE(fs::is_directory(made));

  auto renamed = c->result("rename_worktree", {{"id", wt}, {"branch", "feature2"}});
  ASSERT_TRUE(renamed.is_object()) << renamed;
  EXPECT_EQ(c->result("rename_worktree_upstream", {{"id", wt}, {"oldBranch", "feature"}, {"newBranch", "feature2"}}),
            json({{"ok", true}}));
  EXPECT_FALSE(repo.must_git({"ls-remote", "--heads", "origin", "feature2"}).empty());

  // The protocol's snake-case key names the Codex program.
  auto with_bin = c->result("update_workspace_codex_bin", {{"id", id}, {"codex_bin", "/opt/codex/bin/codex"}});
  ASSERT_TRUE(with_bin.is_object()) << with_bin;
  auto listed = c->result("list_workspaces", json::object());
  ASSERT_TRUE(listed.is_array()) << listed;
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_NE(json_text(listed).find("/opt/codex/bin/codex"), std::string::npos) << listed;

  EXPECT_EQ(c->result("remove_workspace", {{"id", id}}), json({{"ok", true}}));
  EXPECT_EQ(c->result("list_workspaces", json::object()), json::array());
  EXPECT_FALSE(fs::exists(worktree["path"].get<std::string>()));
}

TEST(DaemonWorkspaces, RemovingAWorkspaceEndsItsRemoteClaudeTerminals) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  tolvex::testing::ModelService model;
  model.set_fallback(tolvex::testing::ModelReply::say({"ok"}));
  tolvex::testing::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "ws");
  const std::string key = "sk-ant-daemon-test-0123456789abcdefghij";
  dir.write("home/.claude.json", json_text(tolvex::testing::interactive_claude_config(key, dir / "ws")));
  dir.write("data/workspaces.json",
            json_text(json::array({{{"id", "w1"}, {"name", "one"}, {"path", (dir / "ws").string()}}})));
  dir.write("data/settings.json", json_text(json{{"claudeBin", claude.string()}}));
  auto daemon = tolvex::testing::DaemonProcess::start(
      {.data_dir = dir / "data",
       .extra_env = {"HOME=" + (dir / "home").string(), "ANTHROPIC_BASE_URL=" + model.base_url(),
                     "ANTHROPIC_API_KEY=" + key, "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", "DISABLE_AUTOUPDATER=1"}});
  ASSERT_TRUE(daemon);
  auto terminals = DaemonClient::connect(*daemon, {.channel = "claude-pty"});
  auto control = DaemonClient::connect(*daemon);
  ASSERT_TRUE(terminals && control);
  auto opened = terminals->call("claude_pty_open", {{"workspaceId", "w1"}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
  ASSERT_TRUE(opened.contains("result")) << opened;

  EXPECT_EQ(control->result("remove_workspace", {{"id", "w1"}}), json({{"ok", true}}));
  auto exit = terminals->wait_for("claude-pty-exit");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["reason"], "workspace_removed");
  EXPECT_EQ((*exit)["sessionId"], opened["result"]["sessionId"]);
}

// Every app-server the daemon's workspace methods start hears the daemon's
// client version in its handshake (the settings reload and the Codex methods'
// own starts its release), which the real app-server echoes in the
// user agent of its answer to "initialize" (recorded by a wrapper that copies
// the real program's output).
TEST(DaemonWorkspaces, AppServersStartedByTheWorkspaceMethodsHearTheDaemonsClientVersion) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  tolvex::testing::TempHome home;
  tolvex::testing::ModelService model;
  auto codex_env = tolvex::testing::codex_setup(home, model, codex).env;
  tolvex::testing::GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  tolvex::testing::TempDir wrap;
  const fs::path log = wrap / "app-server-out.jsonl";
  const fs::path wrapper = wrap.write("codex", fmt::format(R"(#!/bin/sh
for last; do :; done
if [ "$last" = app-server ]; then "{0}" "$@" | tee -a "{1}"; exit; fi
exec "{0}" "$@"
)",
                                                           codex.string(), log.string()));
  fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::add);
  home.write("daemon-data/settings.json",
             json_text(json{{"codexBin", wrapper.string()}, {"defaultEngine", "codex"}}));
  // Registered but not connected: its first thread starts its app-server
  // through the Codex session service.
  tolvex::testing::GitRepo idle;
  idle.write("README.md", "idle\n");
  idle.commit_all("first");
  home.write("daemon-data/workspaces.json",
             json_text(json::array({{{"id", "idle"}, {"name", "idle"}, {"path", idle.path().string()}}})));
  std::vector<std::string> extra_env;
  for (const auto& [name, value] : codex_env) extra_env.push_back(name + "=" + value);
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = home.root() / "daemon-data", .extra_env = extra_env});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);

  // The user agents of the handshake answers recorded so far.
  auto agents = [&] {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"userAgent\"") == std::string::npos) continue;
      auto value = json_of(line);
      out.push_back(value["result"]["userAgent"].get<std::string>());
    }
    return out;
  };
  auto started_one_more = [&](std::size_t before) {
    return tolvex::testing::eventually([&] { return agents().size() > before; });
  };

  auto added = c->result("add_workspace", {{"path", repo.path().string()}});
  ASSERT_TRUE(added.is_object()) << added;
  const std::string id = added["id"];
  ASSERT_TRUE(started_one_more(0)) << "add_workspace started no app-server";

  struct Step {
    std::string method;
    json params;
  };
  std::vector<Step> steps = {
      {"add_worktree", {{"parentId", id}, {"branch", "feature"}, {"baseRef", "main"}, {"publishToOrigin", false}}},
      {"update_workspace_settings", {{"id", id}, {"settings", {{"codexArgs", "-c hide_agent_reasoning=true"}}}}},
  };
  std::string worktree_id;
  for (const auto& step : steps) {
    auto before = agents().size();
    auto answer = c->result(step.method, step.params);
    ASSERT_TRUE(answer.is_object()) << step.method << ": " << answer;
    if (step.method == "add_worktree") worktree_id = answer["id"];
    EXPECT_TRUE(started_one_more(before)) << step.method << " started no app-server";
  }
  auto before = agents().size();
  auto renamed = c->result("rename_worktree", {{"id", worktree_id}, {"branch", "feature2"}});
  ASSERT_TRUE(renamed.is_object()) << renamed;
  EXPECT_TRUE(started_one_more(before)) << "rename_worktree started no app-server";

  auto seen = agents();
  ASSERT_GE(seen.size(), 4u);
  for (const auto& agent : seen) EXPECT_TRUE(agent.ends_with("; daemon-0.3.0)")) << agent;

  // A reload starts the connected workspaces' sessions anew under the
  // daemon's release.
  before = seen.size();
  auto reloaded = c->result("reload_codex_runtime_config", json::object());
  ASSERT_TRUE(reloaded.is_object()) << reloaded;
  ASSERT_TRUE(started_one_more(before)) << "the reload started no app-server: " << reloaded;
  auto after = agents();
  for (auto i = before; i < after.size(); ++i) EXPECT_TRUE(after[i].ends_with("; 0.3.0)")) << after[i];

  // A Codex method on a workspace without a session starts one under the
  // daemon's release too.
  before = after.size();
  auto thread = c->call("start_thread", {{"workspaceId", "idle"}});
  EXPECT_TRUE(thread.contains("result")) << thread;
  ASSERT_TRUE(started_one_more(before)) << "start_thread started no app-server: " << thread;
  after = agents();
  for (auto i = before; i < after.size(); ++i) EXPECT_TRUE(after[i].ends_with("; 0.3.0)")) << after[i];
}

// A workspaces.json broken while the daemon runs loses no workspace on the
// next change, and every client (a browser page among them) hears where the
// bad file went.
TEST(DaemonWorkspaces, AListBrokenWhileRunningIsKeptAsideAndTheClientsAreTold) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  json entries = json::array();
  for (std::string id : {"p1", "p2"}) {
    fs::create_directories(home.root() / id);
    entries.push_back({{"id", id}, {"name", id}, {"path", (home.root() / id).string()},
                       {"settings", {{"engineType", "claude"}}}});
  }
  home.write("daemon-data/workspaces.json", json_text(entries));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->result("list_workspaces", json::object()).size(), 2u);
  tolvex::testing::write_file(data / "workspaces.json", "[oops");

  auto changed = c->result("update_workspace_codex_bin", {{"id", "p1"}, {"codex_bin", "/opt/codex"}});
  ASSERT_TRUE(changed.is_object()) << changed;
  tolvex::testing::expect_set_aside(*c, data / "workspaces.json", "[oops");
  auto listed = c->result("list_workspaces", json::object());
  ASSERT_TRUE(listed.is_array()) << listed;
  EXPECT_EQ(listed.size(), 2u) << listed;
  const std::string file = tolvex::testing::read_file(data / "workspaces.json");
  EXPECT_NE(file.find("\"p2\""), std::string::npos) << file;
  EXPECT_NE(file.find("/opt/codex"), std::string::npos) << file;
}

// Two clients change one workspace's settings from copies of different ages:
// each keeps what the other saved, every client hears of each change, and a
// save the file does not take changes nothing the daemon holds.
TEST(DaemonWorkspaces, SettingsSavedFromOlderCopiesKeepEachOthersChangesAndAFailedSaveHoldsNothing) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  fs::create_directories(home.root() / "p1");
  json entries = json::array({{{"id", "p1"}, {"name", "p1"}, {"path", (home.root() / "p1").string()},
                               {"settings", {{"engineType", "claude"}}}}});
  home.write("daemon-data/workspaces.json", json_text(entries));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto a = DaemonClient::connect(*daemon);
  auto b = DaemonClient::connect(*daemon);
  ASSERT_TRUE(a && b);
  const json read_by_a = a->result("list_workspaces", json::object())[0]["settings"];
  const json read_by_b = b->result("list_workspaces", json::object())[0]["settings"];
  ASSERT_TRUE(read_by_a.is_object()) << read_by_a;

  json script = read_by_b;
  script["worktreeSetupScript"] = "npm ci";
  ASSERT_TRUE(b->result("update_workspace_settings", {{"id", "p1"}, {"settings", script}, {"base", read_by_b}})
                  .is_object());
  ASSERT_TRUE(a->wait_for("workspaces-changed"));
  // A renames from its older copy, which has no script.
  json renamed = read_by_a;
  renamed["projectAlias"] = "Renamed";
  const json answer =
      a->result("update_workspace_settings", {{"id", "p1"}, {"settings", renamed}, {"base", read_by_a}});
  ASSERT_TRUE(answer.is_object()) << answer;
  const json listed = b->result("list_workspaces", json::object())[0]["settings"];
  const json on_disk = json_of(tolvex::testing::read_file(data / "workspaces.json"))[0]["settings"];
  for (const json* settings : {&answer["settings"], &listed, &on_disk}) {
    EXPECT_EQ((*settings)["worktreeSetupScript"], "npm ci") << *settings;
    EXPECT_EQ((*settings)["projectAlias"], "Renamed") << *settings;
  }

  // The list file cannot be written (a folder stands in its place): the
  // change is refused and neither the daemon nor the file holds it.
  fs::rename(data / "workspaces.json", data / "workspaces.json.saved");
  fs::create_directories(data / "workspaces.json");
  json full = listed;
  full["projectAlias"] = "Full";
  const json refused = a->result("update_workspace_settings", {{"id", "p1"}, {"settings", full}, {"base", listed}});
  ASSERT_TRUE(refused.is_string() && refused.get<std::string>().starts_with("error: ")) << refused;
  EXPECT_EQ(a->result("list_workspaces", json::object())[0]["settings"]["projectAlias"], "Renamed");
}

}  // namespace
}  // namespace tolvex::daemon
