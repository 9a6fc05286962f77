// gemini --acp and opencode acp running whole turns against the loopback
// model service, permission requests answered over ACP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/sqlite_read.h"

namespace tolvex::testing {
namespace {
using nlohmann::json;

// The lines of the chat file gemini wrote for the session (its first line
// names the session).
std::vector<json> gemini_chat(const AgentSetup& setup, const std::string& session_id) {
  for (const auto& file : files_below(setup.logs, ".jsonl")) {
    if (file.parent_path().filename() != "chats") continue;
    std::vector<json> lines;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    if (!lines.empty() && lines[0].value("sessionId", "") == session_id) return lines;
  }
  ADD_FAILURE() << "no chat of session " << session_id << " below " << setup.logs;
  return {};
}

// The data of a session's rows in one of opencode's tables, in id order.
std::vector<json> opencode_rows(const AgentSetup& setup, const std::string& table, const std::string& session_id) {
  auto rows = sqlite_rows(setup.logs / "opencode.db",
                          "select data from " + table + " where session_id = '" + session_id + "' order by id");
  EXPECT_TRUE(rows) << rows.error();
  std::vector<json> out;
  if (rows)
    for (const auto& row : *rows) out.push_back(json::parse(row.at(0).value_or("null")));
  return out;
}

// The parts opencode stored for a session.
std::vector<json> opencode_parts(const AgentSetup& setup, const std::string& session_id) {
  return opencode_rows(setup, "part", session_id);
}

std::vector<json> opencode_messages(const AgentSetup& setup, const std::string& session_id) {
  return opencode_rows(setup, "message", session_id);
}

struct Agent {
  const char* name;
  AgentSetup (*setup)(const AgentHome&, const ModelService&, const std::filesystem::path&, AgentOptions);
};

void PrintTo(const Agent& agent, std::ostream* out) { *out << agent.name; }

class AcpTurn : public ::testing::TestWithParam<Agent> {
 protected:
  TempHome home;
  ModelService model;
  core::Deadline deadline = core::Deadline::after(kAgentTurnTimeout.get());
};

TEST_P(AcpTurn, TextTurnStreamsChunksAndIsWrittenToTheLog) {
  TOLVEX_REQUIRE_PEER(program, GetParam().name);
  model.enqueue(ModelReply::say({"Hel", "lo from", " the agent"}, {.input = 23, .output = 8}));
  auto setup = GetParam().setup(home, model, program, {});
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto session = acp_open_session(**agent, setup.work, deadline);
  ASSERT_TRUE(session) << session.error();
  auto result = acp_turn(**agent, *session, "say hi", deadline);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stopReason"], "end_turn");

  std::string text;
  for (const auto& line : (*agent)->lines()) {
    auto m = json::parse(line, nullptr, false);
    if (m.is_object() && m.value("method", "") == "session/update" &&
        m["params"]["update"].value("sessionUpdate", "") == "agent_message_chunk")
      text += m["params"]["update"]["content"].value("text", "");
  }
  EXPECT_EQ(text, "Hello from the agent");
  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].user_text.find("say hi"), std::string::npos) << requests[0].user_text;

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  if (std::string(GetParam().name) == "gemini") {
    EXPECT_TRUE(std::ranges::any_of(gemini_chat(setup, *session), [](const json& l) {
      return l.value("type", "") == "gemini" && l.value("content", "") == "Hello from the agent" &&
             l["tokens"].value("input", 0) == 23 && l["tokens"].value("output", 0) == 8;
    })) << "no reply with the scripted usage in the chat";
  } else {
    EXPECT_TRUE(std::ranges::any_of(opencode_parts(setup, *session), [](const json& p) {
      return p.value("type", "") == "text" && p.value("text", "") == "Hello from the agent";
    }));
    EXPECT_TRUE(std::ranges::any_of(opencode_messages(setup, *session), [](const json& m) {
      return m.value("role", "") == "assistant" && m["tokens"].value("input", 0) == 23 &&
             m["tokens"].value("output", 0) == 8;
    })) << "no reply with the scripted usage in the store";
  }
}

TEST_P(AcpTurn, PermissionRequestAllowedRunsTheCommand) {
  TOLVEX_REQUIRE_PEER(program, GetParam().name);
  model.enqueue(ModelReply::command("echo fake-tool-ran > fake_out.txt", {.needs_approval = true}));
  model.enqueue(ModelReply::say({"Wrote it."}));
  auto setup = GetParam().setup(home, model, program, {});
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto session = acp_open_session(**agent, setup.work, deadline);
  ASSERT_TRUE(session) << session.error();
  int approvals = 0;
  auto result = acp_turn(**agent, *session, "write the file", deadline, true, &approvals);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(approvals, 1);
  EXPECT_EQ(read_file(setup.work / "fake_out.txt"), "fake-tool-ran\n");
  auto requests = model.model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].follow_up);

  // The log is read once the agent has left at the end of its input.
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";
  if (std::string(GetParam().name) == "gemini") {
    EXPECT_TRUE(std::ranges::any_of(gemini_chat(setup, *session), [](const json& l) {
      return l.value("type", "") == "gemini" && l.contains("toolCalls") &&
             l["toolCalls"][0].value("name", "") == "run_shell_command" &&
             l["toolCalls"][0].value("status", "") == "success";
    })) << "the chat has no finished shell call";
  } else {
    auto parts = opencode_parts(setup, *session);
    EXPECT_TRUE(std::ranges::any_of(parts, [](const json& p) {
      return p.value("type", "") == "tool" && p.value("tool", "") == "bash" &&
             p["state"].value("status", "") == "completed";
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(Agents, AcpTurn,
                         ::testing::Values(Agent{"gemini", gemini_setup}, Agent{"opencode", opencode_setup}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::testing
