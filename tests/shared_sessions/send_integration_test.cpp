// One shared conversation continued by the real codex and claude through the
// program's commands, against one loopback model service: Codex answers
// first (its binding holds the real thread), Claude switches in and receives
// the Codex turn as the context-sync prefix, its next message continues its
// own session without a prefix, and back on Codex only the Claude turns are
// replayed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/env.h"
#include "engine/claude/engine.h"
#include "engine/manager.h"
#include "event_sink/event_sink.h"
#include "shared_sessions/store.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::ModelReply;

// Matched as a start or a substring of the request's user text, so it leaves out what follows this
// sentence in the prefix.
constexpr std::string_view kHeader =
    "Shared session context sync. Continue from these recent turns before answering the new request:";

// Takes the page's place as the program's emitter: it keeps the parsed payload of each
// "app-server-event" and drops other events. The list is synchronized so that emit and the test's
// polling can run on different threads.
class PageEvents final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view event, std::string_view payload) override {
    if (event == "app-server-event") events_.with([&](auto& v) { v.push_back(json_of(payload)); });
    return {};
  }
  // Recounts the whole list on each call. Entries are never removed, so the count can only grow,
  // and a caller detects a new turn by comparing with a count taken earlier. A message without a
  // method counts as "" and is passed over.
  std::size_t completed_turns() {
    return events_.with([](const std::vector<json>& all) {
      std::size_t n = 0;
      for (const auto& e : all)
        if (e["message"].value("method", "") == "turn/completed") ++n;
      return n;
    });
  }

 private:
  core::Synchronized<std::vector<json>> events_;
};

// A test calls prepare first, then alternates send and sync. The program is optional because it
// needs the engines' paths, which are known only in the test body. Members are destroyed in
// reverse order, so the program goes before the model service and the home it uses.
struct SharedTurns : ::testing::Test {
  testing::TempHome home;
  testing::ModelService model;
  std::shared_ptr<PageEvents> page = std::make_shared<PageEvents>();
  std::optional<testing::ProgramDispatcher> program;
  // The conversation as the page would hold it: send appends two entries per turn, and sync stores
  // the whole list.
  std::vector<json> items;

  // Sets both engines' environment variables before the program is built, then fills in its state
  // through the wiring callback. The engine command comes last because it needs the running
  // command table.
  void prepare(const fs::path& codex, const fs::path& claude) {
    auto codex_env = testing::codex_setup(home, model, codex);
    auto claude_env = testing::claude_setup(home, model, claude);
    for (const auto* setup : {&codex_env, &claude_env})
      for (const auto& [k, v] : setup->env) env::set_override(k, v);
    env::set_override("IS_SANDBOX", "1");
    program.emplace(home, [&](testing::ProgramDispatcher::Wiring& w) {
      engine::CliEngines engines;
      // Just the Claude slot is filled here; codex is reached through the path put into the
      // settings below.
      engines[engine::engine_index(engine::EngineType::Claude)] = engine::claude::make_claude_engine();
      w.state->engine_manager = std::make_shared<engine::EngineManager>(std::move(engines));
      w.state->app_settings.with([&](auto& s) { s.codex_bin = codex.string(); });
      w.state->workspaces.with([&](auto& map) {
        map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = claude_env.work.string()};
      });
      w.emitter = page;
    });
    ok("set_engine_config", {{"engineType", "claude"}, {"config", {{"binPath", claude.string()}}}});
  }
  void TearDown() override {
    // The program is empty if a test ended before prepare. Googletest runs TearDown before the
    // fixture's destructor, so the turn threads are stopped while the model service and the home
    // still exist.
    if (program && program->state->engine_manager)
      program->state->engine_manager->turn_threads()->shutdown(testing::hang_deadline());
  }
  // A refused command records a failure and yields a null json without ending the test; a later
  // get<std::string>() on a field of it then throws.
  json ok(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? json_of(answer->text()) : json();
  }
  // A message, answered by the model with `reply`; waits for its turn's end
  // and answers the model request it made, with the command's answer.
  std::pair<testing::ModelRequest, json> send(const std::string& thread, const std::string& engine,
                                              const std::string& text, const std::string& reply) {
    // Both counts are taken before the command runs. With 2 requests already recorded, the wait
    // below is for 3, and all.at(2) is the first one this message caused.
    auto requests = model.model_requests().size();
    auto turns = page->completed_turns();
    // Queued before the command, since the engine may ask the model before the command answers.
    model.enqueue(ModelReply::say({reply}));
    auto answer = ok("send_shared_session_message",
                     {{"workspaceId", "ws"}, {"threadId", thread}, {"engine", engine}, {"text", text}});
    EXPECT_TRUE(model.wait_for_model_requests(requests + 1, testing::hang_deadline())) << testing::json_text(answer);
    // Without this wait a late turn/completed could arrive during the next send and be taken for
    // that one's end.
    EXPECT_TRUE(testing::eventually([&] { return page->completed_turns() > turns; }));
    items.push_back(json{{"kind", "message"}, {"role", "user"}, {"text", text}});
    // The engineSource value comes back as the reply's label in a replayed turn, as in "codex:
    // Paris."
    items.push_back(json{{"kind", "message"}, {"role", "assistant"}, {"text", reply}, {"engineSource", engine}});
    auto all = model.model_requests();
    // at() throws if the request never came, where plain indexing would read past the end.
    return {all.at(requests), answer};
  }
  // Here the engine is the one that answers next, so each call also plays the page's switch.
  void sync(const std::string& thread, const std::string& engine) {
    ok("sync_shared_session_snapshot", {{"workspaceId", "ws"}, {"threadId", thread}, {"items", items}, {"selectedEngine", engine}});
  }
  // Dereferences without checks: the thread id must be valid and the engine must already have a
  // binding, so call it after a send on that engine.
  SharedEngineBinding binding(const std::string& thread, EngineType engine) {
    return *read_shared_session_meta("ws", *parse_shared_session_id(thread))->binding(engine);
  }
};

// Codex answers turns 1 and 4, Claude turns 2 and 3. Each binding's last_synced_turn_seq decides
// what its engine is sent again.
TEST_F(SharedTurns, CodexThenClaudeThenCodexCarryTheConversation) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(claude, "claude");
  prepare(codex, claude);
  auto thread = ok("start_shared_session", {{"workspaceId", "ws"}, {"selectedEngine", "codex"}})["result"]["thread"]["id"]
                    .get<std::string>();

  auto [codex_request, codex_answer] = send(thread, "codex", "What is the capital of France?", "Paris.");
  EXPECT_EQ(codex_request.user_text.find(kHeader), std::string::npos);
  auto codex_thread = codex_answer["nativeThreadId"].get<std::string>();
  // Ids with this start are placeholders; once Codex has answered, the real thread id must have
  // replaced it in both the answer and the stored binding.
  EXPECT_FALSE(codex_thread.starts_with("codex-pending-shared-")) << codex_thread;
  EXPECT_EQ(binding(thread, EngineType::Codex).native_thread_id, codex_thread);
  // Codex has seen turn 1. This is why its next message, turn 4, carries turns 2 and 3 but not 1.
  EXPECT_EQ(binding(thread, EngineType::Codex).last_synced_turn_seq, 1u);
  EXPECT_EQ(codex_answer["threadKind"], "shared");
  EXPECT_TRUE(codex_answer["turn"].is_object()) << testing::json_text(codex_answer);
  sync(thread, "claude");

  auto [first_claude, claude_answer] = send(thread, "claude", "And of Italy?", "Rome.");
  EXPECT_TRUE(first_claude.user_text.starts_with(kHeader)) << first_claude.user_text;
  // One search string for the whole block checks the turn number, the order of the lines and the
  // engine label together.
  EXPECT_NE(first_claude.user_text.find("Turn 1\nUser: What is the capital of France?\ncodex: Paris."), std::string::npos)
      << first_claude.user_text;
  EXPECT_TRUE(first_claude.user_text.ends_with("Current user request:\nAnd of Italy?")) << first_claude.user_text;
  auto session = claude_answer["result"]["sessionId"].get<std::string>();
  EXPECT_EQ(claude_answer["nativeThreadId"], "claude:" + session);
  EXPECT_EQ(binding(thread, EngineType::Claude).native_thread_id, "claude:" + session);
  sync(thread, "claude");

  // The Claude session goes on: no prefix, the earlier turn in its history.
  auto [second_claude, continued] = send(thread, "claude", "And of Spain?", "Madrid.");
  // Compared whole, so that even a short prefix would fail. The earlier question must then be
  // elsewhere in the request body, which shows that Claude's own session history supplied it.
  EXPECT_EQ(second_claude.user_text, "And of Spain?");
  EXPECT_NE(second_claude.http.body.find("And of Italy?"), std::string::npos);
  EXPECT_EQ(continued["result"]["sessionId"], session);
  sync(thread, "codex");

  auto [back_on_codex, codex_again] = send(thread, "codex", "Summarise.", "Three capitals.");
  const auto& replayed = back_on_codex.user_text;
  EXPECT_NE(replayed.find(kHeader), std::string::npos) << replayed;
  EXPECT_EQ(replayed.find("Turn 1\n"), std::string::npos) << replayed;
  EXPECT_NE(replayed.find("Turn 2\nUser: And of Italy?\nclaude: Rome."), std::string::npos) << replayed;
  EXPECT_NE(replayed.find("Turn 3\nUser: And of Spain?\nclaude: Madrid."), std::string::npos) << replayed;
  EXPECT_EQ(codex_again["nativeThreadId"], codex_thread);
  auto meta = read_shared_session_meta("ws", *parse_shared_session_id(thread));
  // Four messages were sent, and answering the last one brings the Codex binding level with the
  // conversation, so a further Codex message would have nothing to replay.
  EXPECT_EQ(meta->last_turn_seq, 4u);
  EXPECT_EQ(meta->binding(EngineType::Codex)->last_synced_turn_seq, 4u);
  EXPECT_EQ(meta->selected_engine, EngineType::Codex);
}

}  // namespace
}  // namespace tolvex::shared_sessions
