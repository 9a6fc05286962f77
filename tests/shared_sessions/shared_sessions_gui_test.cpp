// A shared conversation through the real program's page, with the real codex
// and claude against one model service: Codex answers, the snapshot is
// stored, Claude switches in with the Codex turn as its prefix and then
// continues its own session; sync configured to a loopback service uploads
// that conversation on a wake; rehoming the moved workspace moves its
// transcripts, and the page's workspace list agrees.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "claude_home/claude_home.h"
#include "core/env.h"
#include "desktop/program_fixture.h"
#include "engine/manager.h"
#include "session_logs/paths.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Leaves out the blank line that follows, since it is used to match just the start of a request.
constexpr std::string_view kHeader =
    "Shared session context sync. Continue from these recent turns before answering the new request:";

// Holds the running program, the model service and the conversation so far. The test sets thread
// once the session has been started; send and sync cannot work before that.
struct SharedPage {
  // The program already exists here, so the settings and the workspace are written straight into
  // its state. Collecting the app-server messages must begin before the first send, because
  // completed_turns counts just what has been collected.
  SharedPage(const fs::path& codex, const fs::path& claude) {
    auto codex_env = testing::codex_setup(f.home, model, codex);
    auto claude_env = testing::claude_setup(f.home, model, claude);
    for (const auto* setup : {&codex_env, &claude_env})
      for (const auto& [name, value] : setup->env) env::set_override(name, value);
    env::set_override("IS_SANDBOX", "1");
    work = claude_env.work;
    f.program->state()->app_settings.with([&](types::AppSettings& s) { s.codex_bin = codex.string(); });
    f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = work.string()};
    });
    EXPECT_TRUE(f.wait_for_page());
    EXPECT_TRUE(f.collect_app_server_messages());
    call("set_engine_config", {{"engineType", "claude"}, {"config", {{"binPath", claude.string()}}}});
  }
  // Members are destroyed in reverse order, which takes the model service away before the program.
  // Stopping the turn threads here ends them while the service can still answer.
  ~SharedPage() {
    if (f.program && f.program->state()->engine_manager)
      f.program->state()->engine_manager->turn_threads()->shutdown(testing::hang_deadline());
  }

  json call(const std::string& command, const json& args) { return f.page_call(command, args); }
  // Counts over all the collected messages, so a caller compares with an earlier count to notice a
  // new turn.
  std::size_t completed_turns() {
    std::size_t n = 0;
    for (const auto& m : f.app_server_messages())
      if (m.value("method", "") == "turn/completed") ++n;
    return n;
  }
  // One message; the model request it made and the page's answer.
  std::pair<testing::ModelRequest, json> send(const std::string& engine, const std::string& text,
                                              const std::string& reply) {
    // The number of requests so far is also the index of the next one, which is how the request
    // caused by this message is found afterwards.
    auto requests = model.model_requests().size();
    auto turns = completed_turns();
    // The reply has to be waiting before the command starts the engine.
    model.enqueue(testing::ModelReply::say({reply}));
    auto answer = call("send_shared_session_message",
                       {{"workspaceId", "ws"}, {"threadId", thread}, {"engine", engine}, {"text", text}});
    EXPECT_TRUE(testing::pump_until([&] { return completed_turns() > turns; })) << testing::json_text(answer);
    items.push_back(json{{"kind", "message"}, {"role", "user"}, {"text", text}});
    items.push_back(json{{"kind", "message"}, {"role", "assistant"}, {"text", reply}, {"engineSource", engine}});
    auto all = model.model_requests();
    EXPECT_GT(all.size(), requests);
    // If no request was made, an empty one is returned: the check above has recorded the failure,
    // and the caller's text checks fail without an index past the end.
    return {all.size() > requests ? all[requests] : testing::ModelRequest{}, answer};
  }
  void sync(const std::string& engine) {
    auto synced = call("sync_shared_session_snapshot",
                       {{"workspaceId", "ws"}, {"threadId", thread}, {"items", items}, {"selectedEngine", engine}});
    // Each send adds one user and one assistant item, so half the items is the number of turns:
    // after the first message 2 / 2 = 1.
    EXPECT_EQ(synced["lastTurnSeq"], items.size() / 2);
  }

  testing::ProgramFixture f;
  testing::ModelService model;
  fs::path work;
  std::string thread;
  std::vector<json> items;
};

// Each stage feeds the next: the conversation produces a Claude session id, the upload is
// recognised by that id, and the moved transcript is the file named after it.
TEST(SharedSessionsPage, ConversationAcrossEnginesSyncedAndRehomed) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(claude, "claude");
  SharedPage page(codex, claude);
  page.thread = page.call("start_shared_session", {{"workspaceId", "ws"}, {"selectedEngine", "codex"}})["result"]["thread"]["id"];

  auto [codex_request, codex_answer] = page.send("codex", "Name a red fruit.", "Cherry.");
  // The placeholder must have given way to the thread that Codex really opened.
  EXPECT_FALSE(codex_answer["nativeThreadId"].get<std::string>().starts_with("codex-pending-shared-"));
  page.sync("claude");

  auto [first, claude_answer] = page.send("claude", "And a yellow one?", "Banana.");
  EXPECT_TRUE(first.user_text.starts_with(kHeader)) << first.user_text;
  EXPECT_NE(first.user_text.find("Turn 1\nUser: Name a red fruit.\ncodex: Cherry."), std::string::npos);
  EXPECT_TRUE(first.user_text.ends_with("Current user request:\nAnd a yellow one?")) << first.user_text;
  auto session = claude_answer["result"]["sessionId"].get<std::string>();
  EXPECT_EQ(claude_answer["nativeThreadId"], "claude:" + session);
  page.sync("claude");
  auto [second, continued] = page.send("claude", "And a green one?", "Lime.");
  // An exact match: Claude has now seen turn 1 through the prefix and turn 2 through its own
  // answer, so nothing is replayed.
  EXPECT_EQ(second.user_text, "And a green one?");
  EXPECT_EQ(continued["result"]["sessionId"], session);
  auto listed = page.call("list_shared_sessions", {{"workspaceId", "ws"}});
  ASSERT_EQ(listed.size(), 1u);
  // The title comes from the first user message and stays the same through the later snapshot.
  EXPECT_EQ(listed[0]["title"], "Name a red fruit.");

  // Sync to a loopback service: a wake brings the conversation's upload.
  testing::LoopbackHttpServer service;
  // Answers whatever the program asks with an empty object, so the upload succeeds whichever
  // requests come with it.
  service.set_fallback({.status = 200, .body = "{}"});
  EXPECT_EQ(page.call("conversation_sync_configure", {{"enabled", true}, {"baseUrl", service.url()}, {"token", "tok"}}),
            nullptr);
  EXPECT_EQ(page.call("conversation_sync_wake", json::object()), nullptr);
  // The upload is addressed by Claude's session id, not by the shared thread id. Other requests
  // may arrive as well, so the whole list is searched each time.
  auto uploaded = [&] {
    for (const auto& request : service.requests())
      if (request.method == "PUT" && request.path == "/conversations/" + session) return true;
    return false;
  };
  ASSERT_TRUE(testing::pump_until(uploaded));

  // The workspace's folder moves while nothing runs in it (a pre-warmed
  // Claude would write to the old transcript folder); rehoming takes its
  // conversations along.
  page.f.program->state()->engine_manager->remove_session(engine::EngineType::Claude, "ws");
  // Claude's transcripts lie below this folder, in one folder per project whose name is made from
  // the workspace's path. A changed path therefore means a different transcript folder.
  auto projects = *claude_home::resolve_effective_claude_home() / "projects";
  auto moved = page.f.home.root() / "moved" / "fruits";
  // A rename does not create the folders above its target, so the parent has to exist first.
  fs::create_directories(moved.parent_path());
  fs::rename(page.work, moved);
  // True because the rename has just taken the folder away from the path the workspace still
  // records.
  EXPECT_EQ(page.call("conversation_workspace_path_missing", {{"workspaceId", "ws"}}), true);
  EXPECT_EQ(page.call("conversation_rehome_workspace", {{"workspaceId", "ws"}, {"newPath", moved.string()}}), nullptr);
  EXPECT_TRUE(fs::exists(projects / session_logs::encode_claude_project_path(moved.string()) / (session + ".jsonl")));
  // Together with the check above, this shows that the transcript was moved and not copied.
  EXPECT_FALSE(fs::exists(projects / session_logs::encode_claude_project_path(page.work.string()) / (session + ".jsonl")));
  // Reads the storage file itself: the new path must be saved on disk and not just changed in
  // memory.
  auto saved = testing::read_file(page.f.program->state()->storage_path);
  EXPECT_NE(saved.find(moved.string()), std::string::npos);
  // Without this flag, a list that lacks the workspace would pass, as no check in the loop would
  // run.
  bool found = false;
  for (const auto& workspace : page.call("list_workspaces", json::object()))
    if (workspace["id"] == "ws") {
      found = true;
      EXPECT_EQ(workspace["path"], moved.string());
      // The name was "ws" until now; rehoming takes the new folder's last part, so
      // ".../moved/fruits" gives "fruits".
      EXPECT_EQ(workspace["name"], "fruits");
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tolvex::shared_sessions
