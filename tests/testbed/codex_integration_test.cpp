// codex app-server running whole turns against the loopback model service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {
using nlohmann::json;

// The rollout codex wrote for the thread: one JSON value per line.
std::vector<json> rollout(const AgentSetup& setup, const std::string& thread_id) {
  std::vector<json> lines;
  // The count of files is not checked here: without a match the result is empty, and several
  // matches are read one after the other.
  for (const auto& file : files_below(setup.logs, thread_id + ".jsonl")) {
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  }
  return lines;
}

// Lines without a payload are skipped before match runs, because [] on a const json needs the key
// to exist. One matching line is enough; the others may hold anything.
bool has_payload(const std::vector<json>& lines, const std::function<bool(const json&)>& match) {
  return std::ranges::any_of(lines, [&](const json& l) { return l.contains("payload") && match(l["payload"]); });
}

// Made anew for each test; the deadline starts here and covers opening the thread, the turn and
// the agent's exit together.
struct CodexFixture : ::testing::Test {
  TempHome home;
  ModelService model;
  core::Deadline deadline = core::Deadline::after(kAgentTurnTimeout.get());
};

TEST_F(CodexFixture, TextTurnStreamsDeltasAndIsWrittenToTheRollout) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  model.enqueue(ModelReply::say({"Hel", "lo from", " codex"}, {.input = 20, .output = 10}));
  auto setup = codex_setup(home, model, codex);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  // The thread has to be open before a turn can name it, and the same id later finds the rollout
  // file.
  auto thread = codex_open_thread(**agent, setup.work, deadline);
  ASSERT_TRUE(thread) << thread.error();
  auto done = codex_turn(**agent, *thread, "say hi", deadline);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["turn"]["status"], "completed");

  std::vector<std::string> deltas;
  // The agent's output lines are still held after the turn, so the deltas can be picked out once
  // it is done.
  for (const auto& line : (*agent)->lines()) {
    // With exceptions off, a line that is not JSON becomes a discarded value; is_object() is false
    // for it and the line is passed over.
    auto m = json::parse(line, nullptr, false);
    if (m.is_object() && m.value("method", "") == "item/agentMessage/delta") deltas.push_back(m["params"]["delta"]);
  }
  // Compared piece by piece, so deltas that were merged or reordered fail even if the joined text
  // is right.
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo from", " codex"}));

  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].http.header("authorization"), "Bearer x");
  EXPECT_EQ(requests[0].user_text, "say hi");

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  auto lines = rollout(setup, *thread);
  ASSERT_FALSE(lines.empty()) << "no rollout below " << setup.logs;
  // The type and role tests come first, so only an assistant message has its content indexed.
  EXPECT_TRUE(has_payload(lines, [](const json& p) {
    return p.value("type", "") == "message" && p.value("role", "") == "assistant" &&
           p["content"][0].value("text", "") == "Hello from codex";
  }));
  EXPECT_TRUE(has_payload(lines, [](const json& p) {
    // info can be something other than an object, so it is checked before its totals are read. The
    // thread has had one reply, so the running total equals the scripted 20 and 10.
    return p.value("type", "") == "token_count" && p["info"].is_object() &&
           p["info"]["total_token_usage"].value("input_tokens", 0) == 20 &&
           p["info"]["total_token_usage"].value("output_tokens", 0) == 10;
  })) << "no token_count with the scripted usage";
}

TEST_F(CodexFixture, EscalatedCommandRunsOnceApproved) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  // The first reply asks for a command that needs approval; the second answers the request that
  // carries its output.
  model.enqueue(ModelReply::command("echo fake-tool-ran > fake_out.txt", {.needs_approval = true}));
  model.enqueue(ModelReply::say({"Wrote it."}));
  auto setup = codex_setup(home, model, codex);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto thread = codex_open_thread(**agent, setup.work, deadline);
  ASSERT_TRUE(thread) << thread.error();
  int approvals = 0;
  auto done = codex_turn(**agent, *thread, "write the file", deadline, true, &approvals);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ(read_file(setup.work / "fake_out.txt"), "fake-tool-ran\n");

  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request holds just the prompt; the second exists because the command ran and its
  // output went back to the model.
  EXPECT_FALSE(requests[0].follow_up);
  EXPECT_TRUE(requests[1].follow_up);
  // The output text states the exit code, so this proves that the command succeeded, not merely
  // that some result was sent.
  EXPECT_NE(requests[1].tool_output.find("exited with code 0"), std::string::npos) << requests[1].tool_output;

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  auto lines = rollout(setup, *thread);
  // The call id prefix ties the output to a scripted call, whatever else the rollout records.
  EXPECT_TRUE(has_payload(lines, [](const json& p) {
    return p.value("type", "") == "function_call_output" && p.value("call_id", "").starts_with("call_fake_");
  })) << "the rollout has no result of the approved call";
}

}  // namespace
}  // namespace tolvex::testing
