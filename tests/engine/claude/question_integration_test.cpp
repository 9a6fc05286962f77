/*
 * Follows turns in which the model asks the user something. The question comes out as a
 * RequestUserInput event, and the turn then waits for an answer, a stop or the end of
 * kQuestionWaitTimeout. An answer ends the asking child and starts one with --resume that passes
 * the formatted answer to the model; a stop ends the turn; a time-out lets it go on. After each of
 * these per_turn_entry_count() must be zero, so nothing kept for the turn outlives it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/process.h"
#include "engine/claude/claude_fixture.h"
#include "engine/claude/message_content.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::engine::claude::testing {
namespace {

// Adjacent raw strings join into one JSON text. It carries no question id: "q-0", isOther and
// isSecret are added on the way to the event, as the next test checks.
const char* kQuestion =
    R"({"questions":[{"question":"Pick one","header":"Choice","multiSelect":false,)"
    R"("options":[{"label":"A","description":"first"},{"label":"B","description":"second"}]}]})";

TEST_F(ClaudeEngineTest, AnsweredQuestionEndsTheAskingChildAndResumesWithTheAnswer) {
  std::vector<ClaudeAskUserQuestionResumeDiagnostic> diagnostics;
  // The sink may run on the turn's thread, so it and the checks at the end both take this lock.
  std::mutex mutex;
  session->set_ask_user_question_resume_diagnostic_sink([&](const auto& d) {
    std::lock_guard lock(mutex);
    diagnostics.push_back(d);
  });
  // The blanks around the id must be gone from the diagnostic checked at the end.
  session->register_turn_thread_id("turn-q", " thread-1 ");
  model.enqueue(ModelReply::tool_call("AskUserQuestion", kQuestion));
  // The CLI refuses the tool and asks the model again; that request is held,
  // so the asking child is still running when the answer comes.
  model.enqueue(ModelReply::say({"held"}).slow(30s));
  auto turn = start_turn(params("ask me"), "turn-q");
  auto request = wait_for<ev::RequestUserInput>();
  ASSERT_TRUE(request) << describe(seen);
  EXPECT_EQ(request->request_id, ask_user_question_request_id("toolu_fake_1"));
  // Compared as text, which works because the keys come out in sorted order.
  EXPECT_EQ(tolvex::testing::json_text(request->questions),
            R"([{"header":"Choice","id":"q-0","isOther":true,"isSecret":false,"multiSelect":false,)"
            R"("options":[{"description":"first","label":"A"},{"description":"second","label":"B"}],"question":"Pick one"}])");
  auto asking = session->active_process_ids();
  // Guards asking[0] below, and shows that no second child has started yet.
  ASSERT_EQ(asking.size(), 1u);
  // Answer only once the held request is in: an answer that came first would
  // resume a child that then took the held reply and streamed it for minutes.
  ASSERT_TRUE(model.wait_for_model_requests(2, tolvex::testing::hang_deadline())) << describe(seen);

  auto answer = tolvex::testing::json_of(R"({"answers":{"q-0":{"answers":["A"]}}})");
  ASSERT_TRUE(session->respond_to_user_input(request->request_id, answer));
  auto text = turn.get();
  drain();
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  // The asking child must be gone even though its own model request was still being held.
  EXPECT_FALSE(process::pid_alive(asking[0]));

  auto requests = model.model_requests();
  ASSERT_GE(requests.size(), 2u);
  std::string expected = format_ask_user_answer(answer);
  // The answer's {"q-0":{"answers":["A"]}} is flattened to {"q-0":["A"]} before it is encoded. The
  // one question was answered, so the list of skipped ids is empty.
  EXPECT_NE(expected.find(" AskUserQuestionResultBase64:" +
                          crypto::base64_encode(R"({"answers":{"q-0":["A"]},"skippedQuestionIds":[]})")),
            std::string::npos);
  // Searches all requests instead of a fixed position, so extra requests from the CLI do not
  // matter.
  EXPECT_TRUE(std::ranges::any_of(requests, [&](const auto& r) { return r.user_text == expected; }));

  std::lock_guard lock(mutex);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_TRUE(diagnostics[0].success);
  EXPECT_EQ(diagnostics[0].request_id, request->request_id.get<std::string>());
  EXPECT_EQ(diagnostics[0].thread_id, "thread-1");
  EXPECT_EQ(session->per_turn_entry_count(), 0u);
}

// A Stop while a question waits for its answer, or while the child resumed
// with the answer starts, stops the turn at once; the answer reaches no model.
TEST_F(ClaudeEngineTest, AStopWhileAQuestionWaitsOrResumesStopsTheTurn) {
  struct Case {
    const char* name;
    bool answered;  // the person answered before the Stop
  };
  auto answer = tolvex::testing::json_of(R"({"answers":{"q-0":{"answers":["B"]}}})");
  for (const Case c : {Case{"before the answer", false}, Case{"while the resumed child starts", true}}) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // New latches for each pass: one already notified would let the resumed child straight
    // through.
    core::Latch resume_starting, let_it_start;
    session->set_before_spawn([&](const process::SpawnOptions& command) {
      // A command without --resume starts at once; one with it is held below until the Stop has
      // been sent.
      if (std::ranges::find(command.argv, "--resume") == command.argv.end()) return;
      resume_starting.notify();
      (void)let_it_start.wait(tolvex::testing::hang_deadline());
    });
    // The model service keeps its requests across passes, so each pass counts from here. If 2 were
    // there before, it waits for 4.
    std::size_t asked_before = model.model_requests().size();
    model.enqueue(ModelReply::tool_call("AskUserQuestion", kQuestion));
    model.enqueue(ModelReply::say({"held"}).slow(30s));
    auto turn = start_turn(params("ask me"), "turn-q");
    auto request = wait_for<ev::RequestUserInput>();
    ASSERT_TRUE(request) << describe(seen);
    ASSERT_TRUE(model.wait_for_model_requests(asked_before + 2, tolvex::testing::hang_deadline())) << describe(seen);
    if (c.answered) {
      ASSERT_TRUE(session->respond_to_user_input(request->request_id, answer));
      // The resumed child is now held in the hook, so the Stop falls between the answer and the
      // child's start.
      ASSERT_TRUE(resume_starting.wait(tolvex::testing::hang_deadline()));
    }
    // Stop first, release after: in the other order the child could start before the Stop arrived.
    ASSERT_TRUE(session->interrupt_turn("turn-q"));
    let_it_start.notify();
    auto result = turn.get();
    drain();
    // The hook refers to this pass's latches, so it is removed before they go out of scope.
    session->set_before_spawn(nullptr);
    ASSERT_FALSE(result) << "the turn ran on: " << *result;
    EXPECT_EQ(result.error(), "Session stopped.");
    EXPECT_EQ(std::ranges::count_if(all_of<ev::TurnError>(seen), [](const auto& e) { return e.error == "Session stopped."; }),
              1)
        << describe(seen);
    EXPECT_TRUE(session->active_process_ids().empty());
    EXPECT_EQ(session->per_turn_entry_count(), 0u);
  }
  // Looked for after both passes, so it covers the answer that was accepted as well as the one not
  // given.
  std::string sent = format_ask_user_answer(answer);
  EXPECT_TRUE(std::ranges::none_of(model.model_requests(), [&](const auto& r) { return r.user_text == sent; }));
}

TEST_F(ClaudeEngineTest, UnansweredQuestionLetsTheTurnGoOn) {
  // Nobody answers in this test, so the short limit is what ends the wait.
  core::ScopedTimeoutOverride shorter(kQuestionWaitTimeout.name(), 200ms);
  model.enqueue(ModelReply::tool_call("AskUserQuestion", kQuestion));
  model.enqueue(ModelReply::say({"went on"}));
  // Runs on the test's own thread, as nothing has to be done during the turn; its events stay in
  // the receiver until the drain.
  auto text = session->send_message(params("ask me"), "turn-q");
  drain();
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  EXPECT_EQ(*text, "went on");
  auto request = all_of<ev::RequestUserInput>(seen);
  ASSERT_EQ(request.size(), 1u);
  // The time-out must also drop the pending request, not just end the wait.
  EXPECT_FALSE(session->has_pending_user_input(request[0].request_id));
  EXPECT_EQ(session->per_turn_entry_count(), 0u);
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
