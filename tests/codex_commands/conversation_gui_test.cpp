// A Codex conversation through the real program's page: the page's bridge
// sends the commands and its listeners receive the app-server's events, one
// at a time or in batches.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::codex_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a Codex conversation from its first message to its deletion, with commands going in through
// the page and events read back from what the page collected. Page points the program at the given
// codex binary, registers workspace "w" and waits for the page before a command is sent. A
// command's own answer comes back from call, while the progress of a turn shows up in seen and
// wait_seen. Model replies that matter to a check are queued before the command that uses them.
struct Page {
  explicit Page(const fs::path& codex) : setup(testing::codex_setup(f.home, model, codex)) {
    for (const auto& [name, value] : setup.env) env::set_override(name, value);
    f.program->state()->app_settings.with([&](types::AppSettings& s) { s.codex_bin = codex.string(); });
    f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
      map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = setup.work.string()};
    });
    // A fatal gtest assertion cannot be used in a constructor, so a page that fails to load is
    // recorded as a failure and the test body still runs.
    EXPECT_TRUE(f.wait_for_page());
    EXPECT_TRUE(f.collect_app_server_messages());
  }

  json call(const std::string& command, const json& args) { return f.page_call(command, args); }

  // The messages the page received with the method.
  std::vector<json> seen(std::string_view method) {
    std::vector<json> out;
    for (const auto& message : f.app_server_messages())
      if (message.value("method", "") == method) out.push_back(message);
    return out;
  }

  // The count covers the whole conversation so far, not just messages that arrive after this call.
  bool wait_seen(std::string_view method, std::size_t count) {
    return testing::pump_until([&] { return seen(method).size() >= count; });
  }

  // Members are built in declaration order, and setup is made from f.home and model, so both must
  // stay above it.
  testing::ProgramFixture f;
  testing::ModelService model;
  testing::AgentSetup setup;
};

TEST(CodexConversationPage, StartMessageApprovalTitleRewindDelete) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  Page page(codex);

  auto started = page.call("start_thread", {{"workspaceId", "w"}});
  auto thread = started.at("result").at("thread").at("id").get<std::string>();

  // A command the agent asks to run is approved from the page.
  page.model.enqueue(testing::ModelReply::command("echo approved > cmd.txt", {.needs_approval = true}));
  // The second reply is for the model request that follows the approved command.
  page.model.enqueue(testing::ModelReply::say({"ran it"}));
  page.call("send_user_message", {{"workspaceId", "w"}, {"threadId", thread}, {"text", "run it"}});
  ASSERT_TRUE(page.wait_seen("item/commandExecution/requestApproval", 1));
  // The id is handed back as the JSON value it came as, so a number stays a number.
  auto request = page.seen("item/commandExecution/requestApproval").front();
  EXPECT_EQ(page.call("respond_to_server_request", {{"workspaceId", "w"},
                                                    {"requestId", request["id"]},
                                                    {"result", {{"decision", "accept"}}},
                                                    {"threadId", thread}}),
            nullptr);
  ASSERT_TRUE(page.wait_seen("turn/completed", 1));
  EXPECT_TRUE(fs::exists(page.setup.work / "cmd.txt"));
  EXPECT_FALSE(page.seen("item/agentMessage/delta").empty());

  // No turn runs: an interrupt of none is still answered.
  EXPECT_TRUE(page.call("turn_interrupt", {{"workspaceId", "w"}, {"threadId", thread}, {"turnId", "none"}}).is_object());

  page.model.enqueue(testing::ModelReply::say({"Approved Command Run"}));
  EXPECT_EQ(page.call("generate_thread_title", {{"workspaceId", "w"}, {"threadId", thread}, {"userMessage", "run it"}}),
            "Approved Command Run");
  ASSERT_TRUE(page.wait_seen("codex/backgroundThread", 1));

  page.call("send_user_message", {{"workspaceId", "w"}, {"threadId", thread}, {"text", "second"}});
  // The first turn already left one turn/completed, so waiting for 1 would return at once.
  ASSERT_TRUE(page.wait_seen("turn/completed", 2));
  // The index counts user turns from 0: "run it" is 0 and "second" is 1, so the child keeps the
  // first exchange only.
  auto rewound = page.call("rewind_codex_thread",
                           {{"workspaceId", "w"}, {"threadId", thread}, {"targetUserTurnIndex", 1}});
  ASSERT_TRUE(rewound.contains("thread")) << testing::json_text(rewound);
  auto child = rewound["thread"]["id"].get<std::string>();
  EXPECT_EQ(rewound["deletedCount"], 1);

  auto deleted = page.call("delete_codex_session", {{"workspaceId", "w"}, {"sessionId", child}});
  EXPECT_EQ(deleted["deleted"], true) << testing::json_text(deleted);
}

}  // namespace
}  // namespace tolvex::codex_commands
