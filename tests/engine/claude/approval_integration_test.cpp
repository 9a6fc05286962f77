#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "engine/event_conversion.h"
#include "support/json_text.h"
#include "engine/claude/claude_fixture.h"

namespace tolvex::engine::claude::testing {
namespace {

using tolvex::testing::read_file;
using tolvex::testing::write_file;
namespace fs = std::filesystem;

std::string write_input(const fs::path& path, std::string_view content) {
  nlohmann::json input = {{"file_path", path.string()}, {"content", std::string(content)}};
  return tolvex::testing::json_text(input);
}

class ClaudeApprovals : public ClaudeEngineTest {
 protected:
  void SetUp() override {
    ClaudeEngineTest::SetUp();
    // The CLI's default mode lets file tools write inside the working folder;
    // the project's "ask" rules make it refuse them, as a user's settings can.
    write_file(setup.work / ".claude" / "settings.json", R"({"permissions":{"ask":["Write","Edit"]}})");
  }

  // Runs a turn in access mode "default" whose first reply is `first`, answers
  // every approval request with `decision`, and returns the turn's result.
  Result<std::string> run(ModelReply first, std::string_view decision, int* approvals = nullptr,
                          std::vector<pid_t>* refused_pids = nullptr, std::size_t together = 1) {
    model.enqueue(std::move(first));
    auto turn = start_turn(params("change the files", "default"), "turn-a");
    int answered = 0;
    std::vector<ev::ApprovalRequest> batch;
    while (turn.wait_for(0s) != std::future_status::ready) {
      // Short slices, so the turn's end is seen as soon as it comes rather
      // than after a wait for a request that no longer can.
      auto request = wait_for<ev::ApprovalRequest>(core::Deadline::after(20ms));
      if (!request) continue;
      if (refused_pids) {
        for (pid_t p : session->active_process_ids()) refused_pids->push_back(p);
      }
      // Requests that come together are answered together, as a person would.
      batch.push_back(*request);
      if (batch.size() < together) continue;
      for (const auto& r : batch) {
        auto answer = session->respond_to_approval_request(r.request_id, nlohmann::json(decision));
        EXPECT_TRUE(answer) << answer.error();
        ++answered;
      }
      batch.clear();
    }
    if (approvals) *approvals = answered;
    drain();
    return turn.get();
  }

  std::string requests_text() {
    std::string out;
    for (const auto& r : model.model_requests()) out += "REQ user_text=" + r.user_text.substr(0, 300) + " follow_up=" + std::to_string(r.follow_up) + "\n";
    return out;
  }

  // The user text of the model requests that carried the resume message.
  std::vector<std::string> resume_texts() {
    std::vector<std::string> out;
    for (const auto& r : model.model_requests())
      if (r.user_text.find("<tolvex-approval-resume>") != std::string::npos) out.push_back(r.user_text);
    return out;
  }
};

TEST_F(ClaudeApprovals, AcceptedWriteAndEditLeaveExactBytesAndResumeWithTheSummary) {
  std::vector<pid_t> refused;
  auto text = run(ModelReply::tool_call("Write", write_input(setup.work / "a.txt", "  x\ny\n")), "accept", nullptr,
                  &refused);
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  EXPECT_EQ(read_file(setup.work / "a.txt"), "  x\ny\n");
  for (pid_t p : refused) EXPECT_FALSE(process::pid_alive(p)) << p;
  auto resumes = resume_texts();
  ASSERT_EQ(resumes.size(), 1u) << describe(seen);
  EXPECT_EQ(resumes[0],
            "<tolvex-approval-resume>[{\"summary\":\"Approved and wrote a.txt\",\"path\":\"a.txt\",\"kind\":\"add\","
            "\"status\":\"completed\"}]</tolvex-approval-resume>\nApproved and wrote a.txt\nPlease continue from the "
            "current workspace state and finish the original task.");
  EXPECT_EQ(session->per_turn_entry_count(), 0u);

  write_file(setup.work / "b.txt", "one two one\n");
  // The CLI drops trailing blanks of new_string itself; leading ones stay.
  nlohmann::json edit = {{"file_path", (setup.work / "b.txt").string()},
                         {"old_string", "one"},
                         {"new_string", " 1"},
                         {"replace_all", true}};
  auto edited = run(ModelReply::tool_call("Edit", tolvex::testing::json_text(edit)), "accept");
  ASSERT_TRUE(edited) << edited.error() << "\n" << describe(seen);
  EXPECT_EQ(read_file(setup.work / "b.txt"), " 1 two  1\n");
}

// The page puts a file change's approval on the file change's own row: the
// request names that item, not the turn's message.
TEST_F(ClaudeApprovals, AFileChangeRequestNamesTheFileChangeItem) {
  auto text = run(ModelReply::tool_call("Write", write_input(setup.work / "c.txt", "c\n")), "accept");
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  auto requests = all_of<ev::ApprovalRequest>(seen);
  ASSERT_EQ(requests.size(), 1u) << describe(seen);
  // The item is announced more than once (the stream and the whole message); it is one item.
  std::vector<std::string> writes;
  for (const auto& started : all_of<ev::ToolStarted>(seen))
    if (started.tool_name == "Write" && std::ranges::find(writes, started.tool_id) == writes.end())
      writes.push_back(started.tool_id);
  ASSERT_EQ(writes.size(), 1u) << describe(seen);
  EXPECT_EQ(requests[0].item_id, writes[0]);
  auto sent = events::engine_event_to_app_server_event_with_turn_context(EngineEvent(requests[0]), "thread-1",
                                                                         "claude-item-1", "turn-a");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->message["method"], "item/fileChange/requestApproval");
  EXPECT_EQ(sent->message["params"]["itemId"], writes[0]);
}

TEST_F(ClaudeApprovals, AcceptedRmDeletesAndDeclinedWriteChangesNothing) {
  write_file(setup.work / "old.txt", "old");
  auto removed = run(ModelReply::command("rm -f old.txt"), "accept");
  ASSERT_TRUE(removed) << removed.error() << "\n" << describe(seen);
  EXPECT_FALSE(fs::exists(setup.work / "old.txt")) << describe(seen);

  seen.clear();
  int approvals = 0;
  auto declined = run(ModelReply::tool_call("Write", write_input(setup.work / "new.txt", "no")),
                      "decline", &approvals);
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_EQ(approvals, 1);
  EXPECT_FALSE(fs::exists(setup.work / "new.txt"));
  auto completions = all_of<ev::ToolCompleted>(seen);
  // The declined write completes with the decline as its output and error.
  const std::string said = "File change was declined in the approval dialog.";
  EXPECT_TRUE(std::ranges::any_of(completions,
                                  [&](const auto& c) {
                                    return c.error == said && c.output &&
                                           (*c.output == nlohmann::json(said) ||
                                            (c.output->is_object() && c.output->value("_output", "") == said));
                                  }))
      << describe(seen);
}

TEST_F(ClaudeApprovals, RefusedCommandIsModeBlocked) {
  auto text = run(ModelReply::command("python3 build.py"), "accept");
  ASSERT_TRUE(text) << text.error();
  bool blocked = std::ranges::any_of(all_of<ev::Raw>(seen), [](const ev::Raw& r) {
    return r.payload.value("blockedMethod", "") == "item/commandExecution/requestApproval";
  });
  EXPECT_TRUE(blocked) << describe(seen);
  EXPECT_TRUE(all_of<ev::ApprovalRequest>(seen).empty());
}

TEST_F(ClaudeApprovals, TwoApprovalsResumeOnce) {
  auto first = ModelReply::tool_call("Write", write_input(setup.work / "one.txt", "1"));
  tolvex::testing::ModelToolCall second;
  second.name = "Write";
  second.input_json = write_input(setup.work / "two.txt", "2");
  first.tool->more.push_back(second);
  int approvals = 0;
  auto text = run(first, "accept", &approvals, nullptr, 2);
  ASSERT_TRUE(text) << text.error() << "\n" << describe(seen);
  EXPECT_EQ(approvals, 2);
  EXPECT_EQ(read_file(setup.work / "one.txt"), "1");
  EXPECT_EQ(read_file(setup.work / "two.txt"), "2");
  auto resumes = resume_texts();
  ASSERT_EQ(resumes.size(), 1u) << requests_text();
  EXPECT_TRUE(resumes[0].find("Completed approved operations:") != std::string::npos) << resumes[0];
}

TEST_F(ClaudeApprovals, LateAnswerAfterTheTimeOutIsRefused) {
  core::ScopedTimeoutOverride shorter(kApprovalWaitTimeout.name(), 300ms);
  model.enqueue(ModelReply::tool_call("Write", write_input(setup.work / "late.txt", "late")));
  auto turn = start_turn(params("write", "default"), "turn-late");
  auto request = wait_for<ev::ApprovalRequest>();
  ASSERT_TRUE(request) << describe(seen);
  auto result = turn.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Approval timed out before Claude could resume.");
  auto late = session->respond_to_approval_request(request->request_id, "accept");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "unknown request_id for Claude approval: " + request->request_id.get<std::string>());
  EXPECT_FALSE(fs::exists(setup.work / "late.txt"));
  EXPECT_EQ(session->per_turn_entry_count(), 0u);
}

// After a refused file change the turn holds no child until the one resumed
// after the answer is: a Stop pressed in between, before the answer or while
// the resumed child starts, stops the turn, and nothing resumes it.
TEST_F(ClaudeApprovals, AStopBetweenTheRefusedRunAndItsResumeStopsTheTurn) {
  struct Case {
    const char* name;
    bool answered;  // the person accepted before the Stop
  };
  for (const Case c : {Case{"before the answer", false}, Case{"while the resumed child starts", true}}) {
    SCOPED_TRACE(c.name);
    seen.clear();
    core::Latch resume_starting, let_it_start;
    session->set_before_spawn([&](const process::SpawnOptions& command) {
      if (std::ranges::find(command.argv, "--resume") == command.argv.end()) return;
      resume_starting.notify();
      (void)let_it_start.wait(tolvex::testing::hang_deadline());
    });
    auto file = setup.work / (std::string(c.answered ? "answered" : "unanswered") + ".txt");
    model.enqueue(ModelReply::tool_call("Write", write_input(file, "x")));
    auto turn = start_turn(params("write it", "default"), "turn-stop");
    auto request = wait_for<ev::ApprovalRequest>();
    ASSERT_TRUE(request) << describe(seen);
    if (c.answered) {
      auto accepted = session->respond_to_approval_request(request->request_id, "accept");
      ASSERT_TRUE(accepted) << accepted.error();
      ASSERT_TRUE(resume_starting.wait(tolvex::testing::hang_deadline()));
    }
    ASSERT_TRUE(session->interrupt_turn("turn-stop"));
    let_it_start.notify();
    auto result = turn.get();
    drain();
    session->set_before_spawn(nullptr);
    ASSERT_FALSE(result) << "the turn ran on: " << *result;
    EXPECT_EQ(result.error(), "Session stopped.");
    EXPECT_EQ(std::ranges::count_if(all_of<ev::TurnError>(seen), [](const auto& e) { return e.error == "Session stopped."; }),
              1)
        << describe(seen);
    EXPECT_TRUE(resume_texts().empty()) << requests_text();
    EXPECT_TRUE(session->active_process_ids().empty());
    EXPECT_EQ(session->per_turn_entry_count(), 0u);
    if (!c.answered) {
      EXPECT_FALSE(session->respond_to_approval_request(request->request_id, "accept")) << "a stopped turn's request";
      EXPECT_FALSE(fs::exists(file));
    }
  }
  // The stops were those turns': the next turn of that id runs.
  model.enqueue(ModelReply::say({"fine"}));
  auto next = session->send_message(params("again", "default"), "turn-stop");
  ASSERT_TRUE(next) << next.error() << "\n" << describe(seen);
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
