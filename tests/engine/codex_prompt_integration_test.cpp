// The one-shot Codex prompt against a real `codex app-server` and the loopback
// model service.

#include "engine/codex_prompt_service.h"

#include <gtest/gtest.h>

#include <future>
#include <signal.h>

#include "backend/codex_bed.h"
#include "core/sync.h"
#include "support/json_text.h"
#include "support/peers.h"

namespace tolvex::engine::codex_prompt {
namespace {

using namespace std::chrono_literals;
using testing::ModelReply;

// The callbacks append to these lists from whichever thread runs the prompt, which in the second
// test is not the test's own, hence the Synchronized wrappers.
struct CodexPrompt : ::testing::Test {
  testing::ModelService model;
  core::Synchronized<std::vector<event_sink::AppServerEvent>> shown;
  core::Synchronized<std::vector<std::string>> recorded;

  // Any workspace id gets the session passed in. The other two callbacks capture the fixture, so
  // the result must not outlive it.
  CodexPromptDeps deps(std::shared_ptr<backend::app_server::WorkspaceSession> session) {
    return CodexPromptDeps{
        .ensure_session = [session](const std::string&) -> Result<std::shared_ptr<backend::app_server::WorkspaceSession>> {
          return session;
        },
        .emit = [this](event_sink::AppServerEvent e) { shown.with([&](auto& v) { v.push_back(std::move(e)); }); },
        .record_auto_session_metadata =
            [this](const std::string&, const std::string& key, const nlohmann::json&) {
              recorded.with([&](auto& v) { v.push_back(key); });
            }};
  }
};

TEST_F(CodexPrompt, AnswersOnAHiddenThreadThatIsArchivedAfterwards) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::CodexBed bed(codex, model);
  auto session = bed.launch();
  ASSERT_TRUE(session) << session.error();
  model.enqueue(ModelReply::say({"Hi", " there "}));
  auto text = run_codex_prompt_sync(deps(*session), CodexPromptRequest{.workspace_id = "ws-1",
                                                                         .prompt = "greet",
                                                                         .auto_session = nlohmann::json::object()});
  ASSERT_TRUE(text) << text.error();
  // The pieces "Hi" and " there " join to "Hi there ", and the answer comes back without the
  // trailing space while the inner one stays.
  EXPECT_EQ(*text, "Hi there");
  auto events = shown.get();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message["method"], "codex/backgroundThread");
  EXPECT_EQ(events[0].message["params"]["action"], "hide");
  std::string thread_id = events[0].message["params"]["threadId"];
  // The metadata is recorded under the id of the very thread that was hidden.
  EXPECT_EQ(recorded.get(), std::vector<std::string>{thread_id});
  EXPECT_FALSE((*session)->has_background_threads());
  // The turn's notifications went to the capture, none to the page (the
  // thread's start and its archiving are outside the capture's time).
  for (const auto& message : bed.messages()) {
    std::string method = message.value("method", "");
    EXPECT_FALSE(method.starts_with("item/") || method.starts_with("turn/")) << testing::json_text(message);
  }
  // The archived file may appear only after the prompt has returned, so it is polled for.
  EXPECT_TRUE(testing::eventually([&] {
    return !testing::files_below(bed.codex_home() / "archived_sessions", ".jsonl").empty();
  }));
}

TEST_F(CodexPrompt, AnAppServerThatDiesMidTurnIsNoAnswer) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::CodexBed bed(codex, model);
  auto session = bed.launch();
  ASSERT_TRUE(session) << session.error();
  // The reply is long and slow so that the turn is still running when the kill arrives; a short
  // one could finish first and give an answer.
  auto held = ModelReply::say(std::vector<std::string>(300, "partial "));
  held.pace = 100ms;
  model.enqueue(held);
  auto running = std::async(std::launch::async, [&] {
    return run_codex_prompt_sync(deps(*session), CodexPromptRequest{.workspace_id = "ws-1", .prompt = "long"});
  });
  // A request at the model service shows that the turn is under way; killing earlier would test a
  // failed start instead.
  ASSERT_TRUE(testing::eventually([&] { return !model.model_requests().empty(); }));
  pid_t pid = (*session)->with_child([](auto& child) { return child->pid(); });
  // A pid of 0 or below would make kill signal a whole process group or more, the test itself
  // perhaps included.
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  auto outcome = running.get();
  ASSERT_FALSE(outcome);
  // The exact text tells a closed session apart from other failures, such as a timeout.
  EXPECT_EQ(outcome.error(), "Codex session closed before the turn completed");
}

}  // namespace
}  // namespace tolvex::engine::codex_prompt
