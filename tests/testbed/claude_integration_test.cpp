// claude -p with stream-json on stdio running whole turns against the
// loopback model service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {
using nlohmann::json;

// The session's transcript: projects/<folder slug>/<session id>.jsonl.
std::vector<json> transcript(const AgentSetup& setup, const std::string& session_id) {
  std::vector<json> lines;
  // The slash before the id makes the pattern cover a whole file name, so a name that merely ends
  // in the id does not match.
  auto files = files_below(setup.logs, "/" + session_id + ".jsonl");
  // EXPECT, because ASSERT_* returns void and cannot stand in a function with a result. With no
  // file the vector stays empty and the callers' checks on the lines fail too.
  EXPECT_EQ(files.size(), 1u) << "transcripts of " << session_id << " below " << setup.logs;
  for (const auto& file : files) {
    std::istringstream in(read_file(file));
    // json::parse throws on a line that is not whole JSON, a blank one included, so a half-written
    // line fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  }
  return lines;
}

// gtest builds a new fixture for each test, so no home, reply queue or recorded request carries
// over from one test to the next.
struct ClaudeFixture : ::testing::Test {
  TempHome home;
  ModelService model;
  // The time runs from the fixture's construction; the turn and the wait for the agent's exit
  // share it.
  core::Deadline deadline = core::Deadline::after(kAgentTurnTimeout.get());
};

TEST_F(ClaudeFixture, TextTurnEndsWithTheResultAndIsWrittenToTheTranscript) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  // The pieces join to "Hello from claude". The three counts differ, so a mix-up of usage fields
  // would show below.
  model.enqueue(ModelReply::say({"Hel", "lo from", " claude"}, {.input = 21, .output = 9, .cache_read = 4}));
  auto setup = claude_setup(home, model, claude);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto result = claude_turn(**agent, "say hi", deadline);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["result"], "Hello from claude");
  EXPECT_EQ((*result)["is_error"], false);

  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].http.header("x-api-key"), "x");
  EXPECT_EQ(requests[0].user_text, "say hi");

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  auto lines = transcript(setup, (*result)["session_id"]);
  auto reply = std::ranges::find_if(lines, [](const json& l) { return l.value("type", "") == "assistant"; });
  // Must stop the test here, since the lines below dereference the iterator.
  ASSERT_NE(reply, lines.end());
  EXPECT_EQ((*reply)["message"]["content"][0]["text"], "Hello from claude");
  EXPECT_EQ((*reply)["message"]["usage"]["input_tokens"], 21);
  EXPECT_EQ((*reply)["message"]["usage"]["cache_read_input_tokens"], 4);
  EXPECT_EQ((*reply)["message"]["usage"]["output_tokens"], 9);
}

TEST_F(ClaudeFixture, PermissionRequestAllowedRunsTheCommand) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  // Replies are served in queue order: the tool call first, then the text for the request that
  // brings the tool's result.
  model.enqueue(ModelReply::command("echo fake-tool-ran > fake_out.txt", {.needs_approval = true}));
  model.enqueue(ModelReply::say({"Wrote it."}));
  auto setup = claude_setup(home, model, claude);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  int approvals = 0;
  auto result = claude_turn(**agent, "write the file", deadline, true, &approvals);
  ASSERT_TRUE(result) << result.error();
  // Zero would mean the command ran without asking, two that one command was asked about twice.
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ((*result)["result"], "Wrote it.");
  EXPECT_EQ(read_file(setup.work / "fake_out.txt"), "fake-tool-ran\n");

  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].follow_up);

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  auto lines = transcript(setup, (*result)["session_id"]);
  EXPECT_TRUE(std::ranges::any_of(lines, [](const json& l) {
    // A user line's content may be plain text instead of an array of blocks, so the array check
    // has to come before the index.
    if (l.value("type", "") != "user" || !l["message"]["content"].is_array()) return false;
    const auto& block = l["message"]["content"][0];
    // A block without is_error counts as a success; the id prefix ties it to a scripted call.
    return block.value("type", "") == "tool_result" && block.value("tool_use_id", "").starts_with("toolu_fake_") &&
           !block.value("is_error", false);
  })) << "the transcript has no successful result of the allowed call";
}

}  // namespace
}  // namespace tolvex::testing
