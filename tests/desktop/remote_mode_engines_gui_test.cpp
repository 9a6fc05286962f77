// Workspaces and agents of the real program in remote mode against the real
// daemon, with the real agents the daemon runs against the loopback model
// service: the page adds a git folder on a daemon host without codex and one
// with it, converses with all four agents with their events on the page,
// interrupts their turns, sends synchronously, sees the daemon's codex child swapped by a
// settings change and by a reload, and removes everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "remote_fixture.h"
#include "support/agents.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The daemon's descendants whose command line holds `word`.
std::set<pid_t> daemon_children_running(const DaemonProcess& daemon, std::string_view word) {
  std::set<pid_t> out;
  for (const auto& p : process::list_descendants(daemon.pid()))
    for (const auto& arg : p.argv)
      if (arg.find(word) != std::string::npos) out.insert(p.pid);
  return out;
}

std::string agent_deltas(const std::vector<json>& messages) {
  std::string out;
  for (const auto& m : messages)
    if (m.value("method", "") == "item/agentMessage/delta") out += m["params"].value("delta", "");
  return out;
}

struct RemoteAgents {
  RemoteFixture r;
  ModelService model;
  fs::path work;

  // The messages the page received from index `from` up to the first that
  // `ends` (included), waited for.
  template <class Pred>
  std::vector<json> page_until(std::size_t from, Pred ends) {
    std::vector<json> out;
    bool found = pump_until([&] {
      auto later = r.f.app_server_messages(from);
      for (std::size_t i = 0; i < later.size(); ++i)
        if (ends(later[i])) {
          out.assign(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          return true;
        }
      return false;
    });
    EXPECT_TRUE(found) << json_text(json(r.f.app_server_messages()));
    return out;
  }
  std::size_t page_seen() { return r.f.app_server_message_count(); }

  static json message(const std::string& workspace, const std::string& engine, const std::string& text) {
    json args{{"workspaceId", workspace}, {"text", text}, {"engine", engine}, {"continueSession", false}};
    if (engine == "gemini") args["model"] = "gemini-2.5-flash";
    if (engine == "opencode") args["model"] = "fake/fake-model";
    return args;
  }
};

TEST(RemoteModeEngines, WorkspacesAndAllFourAgentsOnTheDaemon) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  RemoteAgents t;
  auto& r = t.r;
  ASSERT_TRUE(r.f.program);
  ASSERT_TRUE(r.f.wait_for_page());

  // The agents' set-ups in the daemon user's home; their environment is the
  // daemon's. Codex is nowhere on its PATH and not in its settings yet.
  const auto agents = r.daemon_agents();
  std::vector<std::string> daemon_env{"IS_SANDBOX=1", "GEMINI_CLI_TRUST_WORKSPACE=true"};
  for (const auto& setup : {codex_setup(agents, t.model, codex), claude_setup(agents, t.model, claude),
                            gemini_setup(agents, t.model, gemini), opencode_setup(agents, t.model, opencode)}) {
    t.work = setup.work;
    for (const auto& [name, value] : setup.env)
      if (name != "PATH") daemon_env.push_back(name + "=" + value);
  }
  const auto tools = r.daemon_home() / ".local" / "bin";
  fs::create_directories(tools);
  fs::create_symlink(gemini, tools / "gemini");
  fs::create_symlink(opencode, tools / "opencode");
  write_file(r.daemon_data() / "settings.json",
             json_text(json{{"claudeBin", claude.string()}, {"opencodeEnabled", true}, {"geminiEnabled", true}}));
  // Two git folders: the agents' work folder and one for Codex.
  GitRepo codex_repo;
  codex_repo.write("a.txt", "one\n");
  codex_repo.commit_all("first");
  codex_repo.must_git({"-C", t.work.string(), "init", "-q", "-b", "main"});
  ASSERT_TRUE(r.start_daemon(daemon_env));
  r.remote_mode(true);
  ASSERT_TRUE(r.f.collect_app_server_messages());

  // Added without codex: a CLI agent's workspace, no app-server on the host.
  auto added = r.page_answer("add_workspace", {{"path", t.work.string()}});
  ASSERT_TRUE(added.contains("id")) << json_text(added);
  const std::string ws = added["id"];
  EXPECT_EQ(r.page_answer("list_workspaces", json::object()), r.daemon_answer("list_workspaces", json::object()));
  EXPECT_TRUE(daemon_children_running(*r.daemon, "app-server").empty());

  for (std::string engine : {"claude", "gemini", "opencode"}) {
    SCOPED_TRACE(engine);
    auto from = t.page_seen();
    t.model.enqueue(ModelReply::say({"Hel", "lo ", engine}));
    auto answer = r.page_answer("engine_send_message", RemoteAgents::message(ws, engine, "say hello"));
    ASSERT_EQ(answer["engine"], engine) << json_text(answer);
    std::string turn_id = answer["turn"]["id"];
    auto events = t.page_until(from, [&](const json& m) {
      auto method = m.value("method", "");
      return method == "turn/error" || (method == "turn/completed" && m["params"].value("turnId", "") == turn_id);
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("method", ""), "turn/completed") << json_text(events.back());
    EXPECT_EQ(agent_deltas(events), "Hello " + engine) << json_text(json(events));

    t.model.enqueue(ModelReply::say({"Sync ", "answer"}));
    auto sync = r.page_answer("engine_send_message_sync", RemoteAgents::message(ws, engine, "sync please"));
    EXPECT_EQ(sync["engine"], engine) << json_text(sync);
    EXPECT_EQ(sync["text"], "Sync answer");

    // A held stream stops at the page's interrupt, and its child with it.
    auto held = ModelReply::say(std::vector<std::string>(300, "x"));
    held.pace = 200ms;
    auto asked = t.model.model_requests().size();
    t.model.enqueue(held);
    auto held_from = t.page_seen();
    // Children of earlier turns may stay for the session; this turn's are new.
    auto before = daemon_children_running(*r.daemon, engine);
    auto holding = r.page_answer("engine_send_message", RemoteAgents::message(ws, engine, "hold"));
    std::string held_turn = holding["turn"]["id"];
    ASSERT_TRUE(t.model.wait_for_model_requests(asked + 1, hang_deadline()));
    std::set<pid_t> children;
    for (auto pid : daemon_children_running(*r.daemon, engine))
      if (!before.contains(pid)) children.insert(pid);
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(r.page_answer("engine_interrupt_turn", {{"workspaceId", ws}, {"turnId", held_turn}, {"engine", engine}}),
              json_of(R"({"ok":true})"));
    auto stopped = t.page_until(held_from, [](const json& m) { return m.value("method", "") == "turn/error"; });
    ASSERT_FALSE(stopped.empty());
    EXPECT_NE(json_text(stopped.back()).find("Session stopped."), std::string::npos) << json_text(stopped.back());
    EXPECT_TRUE(eventually([&] {
      return std::none_of(children.begin(), children.end(), [](pid_t pid) { return process::pid_alive(pid); });
    }));
  }

  // Codex arrives on the host through a remote client's settings; the page's
  // next folder is a Codex workspace with its app-server.
  auto settings = r.daemon_answer("get_app_settings", json::object());
  settings["codexBin"] = codex.string();
  settings["defaultEngine"] = "codex";
  ASSERT_FALSE(r.daemon_answer("update_app_settings", {{"settings", settings}}).contains("error"));
  auto codex_ws_info = r.page_answer("add_workspace", {{"path", codex_repo.path().string()}});
  ASSERT_TRUE(codex_ws_info.contains("id")) << json_text(codex_ws_info);
  EXPECT_EQ(codex_ws_info["connected"], true) << json_text(codex_ws_info);
  const std::string codex_ws = codex_ws_info["id"];
  // The program's launcher and the app-server it runs.
  // Read from /proc while the launcher may still be starting its native
  // program, so looked for until it shows.
  std::set<pid_t> first_child;
  ASSERT_TRUE(eventually([&] {
    first_child = daemon_children_running(*r.daemon, "app-server");
    return !first_child.empty();
  }));

  auto started = r.page_answer("start_thread", {{"workspaceId", codex_ws}});
  ASSERT_TRUE(started.contains("result")) << json_text(started);
  const std::string thread = started["result"]["thread"]["id"];
  auto codex_from = t.page_seen();
  t.model.enqueue(ModelReply::say({"Hello ", "codex"}));
  r.page_answer("send_user_message", {{"workspaceId", codex_ws}, {"threadId", thread}, {"text", "say hello"}});
  auto codex_events =
      t.page_until(codex_from, [](const json& m) { return m.value("method", "") == "turn/completed"; });
  EXPECT_EQ(agent_deltas(codex_events), "Hello codex") << json_text(json(codex_events));
  // The page's engine road to Codex names the thread, and streams its turn.
  codex_from = t.page_seen();
  t.model.enqueue(ModelReply::say({"Again"}));
  auto json_send = RemoteAgents::message(codex_ws, "codex", "once more");
  json_send["threadId"] = thread;
  auto delegated = r.page_answer("engine_send_message", json_send);
  EXPECT_FALSE(delegated.contains("error")) << json_text(delegated);
  codex_events = t.page_until(codex_from, [](const json& m) { return m.value("method", "") == "turn/completed"; });
  EXPECT_EQ(agent_deltas(codex_events), "Again") << json_text(json(codex_events));
  // A held Codex turn stops through the page's turn interrupt.
  auto held = ModelReply::say(std::vector<std::string>(300, "x"));
  held.pace = 200ms;
  t.model.enqueue(held);
  codex_from = t.page_seen();
  r.page_answer("send_user_message", {{"workspaceId", codex_ws}, {"threadId", thread}, {"text", "hold"}});
  auto streaming =
      t.page_until(codex_from, [](const json& m) { return m.value("method", "") == "item/agentMessage/delta"; });
  std::string codex_turn;
  for (const auto& m : streaming)
    if (m.value("method", "") == "turn/started") codex_turn = m["params"]["turn"].value("id", "");
  ASSERT_FALSE(codex_turn.empty()) << json_text(json(streaming));
  EXPECT_FALSE(r.page_answer("turn_interrupt", {{"workspaceId", codex_ws}, {"threadId", thread}, {"turnId", codex_turn}})
                   .contains("error"));
  auto interrupted =
      t.page_until(codex_from, [](const json& m) { return m.value("method", "") == "turn/completed"; });
  ASSERT_FALSE(interrupted.empty());
  EXPECT_EQ(interrupted.back()["params"]["turn"].value("status", ""), "interrupted") << json_text(interrupted.back());

  // A proxy change a remote client saves swaps the daemon's codex child;
  // the page's reload swaps it again.
  settings = r.daemon_answer("get_app_settings", json::object());
  settings["systemProxyUrl"] = "http://127.0.0.1:9";
  ASSERT_FALSE(r.daemon_answer("update_app_settings", {{"settings", settings}}).contains("error"));
  // Replaced: none of the old processes left, new ones running.
  auto replaced = [&](const std::set<pid_t>& old, std::set<pid_t>& now) {
    now = daemon_children_running(*r.daemon, "app-server");
    return !now.empty() && std::none_of(old.begin(), old.end(), [&](pid_t pid) { return now.contains(pid); });
  };
  std::set<pid_t> second_child;
  ASSERT_TRUE(eventually([&] { return replaced(first_child, second_child); }));
  auto reloaded = r.page_answer("reload_codex_runtime_config", json::object());
  EXPECT_FALSE(reloaded.contains("error")) << json_text(reloaded);
  std::set<pid_t> third_child;
  EXPECT_TRUE(eventually([&] { return replaced(second_child, third_child); }));

  // Everything removed from the page: no workspace, no agent child left.
  for (const auto& id : {ws, codex_ws})
    EXPECT_EQ(r.page_answer("remove_workspace", {{"id", id}}), json_of(R"({"ok":true})")) << id;
  EXPECT_EQ(r.page_answer("list_workspaces", json::object()), json::array());
  EXPECT_EQ(r.daemon_answer("list_workspaces", json::object()), json::array());
  EXPECT_TRUE(eventually([&] {
    for (const char* word : {"app-server", "claude", "gemini", "opencode"})
      if (!daemon_children_running(*r.daemon, word).empty()) return false;
    return true;
  }));
}

}  // namespace
}  // namespace tolvex::testing
