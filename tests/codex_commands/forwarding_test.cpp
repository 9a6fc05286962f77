// In remote mode each Codex conversation command is forwarded under its own
// name with its camelCase params, and nothing runs locally.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_commands {
namespace {

using nlohmann::json;
using testing::json_of;

// Checks the Codex commands through a program dispatcher whose remote side is replaced by lambdas,
// so no daemon is needed. With remote.active returning true, a forwarded command ends in
// remote.call, which records the method and params or returns a reply the test chose. The checks
// then cover both directions: what is sent after the arguments are normalized, and how the
// daemon's answer is turned into the command's own result or error. One dispatcher is left without
// that wiring to show the local handling of titles.
TEST(CodexCommandsRemote, ForwardingTable) {
  testing::TempHome home;
  // The lambda below holds this array by reference, so it is declared before the dispatcher that
  // keeps the lambda.
  json calls = json::array();
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      calls.push_back({{"method", method}, {"params", params}});
      return json{{"from", "daemon"}};
    };
  });
  // Normalization differs by field. A blank model becomes null and " m " becomes "m", yet
  // customSpecRoot " /s " keeps its spaces and is left out when blank, as is a null
  // collaborationMode. The threadId " t " is trimmed for thread_compact but passes unchanged for
  // rewind_codex_thread. Most absent optional fields are sent as explicit nulls.
  struct Case {
    const char* command;
    const char* args;
    // Compared as text, so the keys stand in alphabetical order, the order in which nlohmann::json
    // stores them.
    const char* forwarded;
  } cases[] = {
      {"send_user_message", R"({"workspaceId":"w","threadId":"t","text":"hi","model":"  ","images":["/a.png"],"customSpecRoot":"  ","collaborationMode":null})",
       R"({"accessMode":null,"effort":null,"images":["/a.png"],"model":null,"preferredLanguage":null,"resumeSource":null,"resumeTurnId":null,"text":"hi","threadId":"t","workspaceId":"w"})"},
      {"send_user_message", R"({"workspaceId":"w","threadId":"t","text":"hi","model":" m ","customSpecRoot":" /s ","collaborationMode":{"mode":"plan"}})",
       R"({"accessMode":null,"collaborationMode":{"mode":"plan"},"customSpecRoot":" /s ","effort":null,"images":null,"model":"m","preferredLanguage":null,"resumeSource":null,"resumeTurnId":null,"text":"hi","threadId":"t","workspaceId":"w"})"},
      {"start_thread", R"({"workspaceId":"w"})", R"({"autoSession":null,"providerProfileId":null,"workspaceId":"w"})"},
      {"resume_thread", R"({"workspaceId":"w","threadId":"t"})", R"({"threadId":"t","workspaceId":"w"})"},
      {"archive_thread", R"({"workspaceId":"w","threadId":"t"})", R"({"threadId":"t","workspaceId":"w"})"},
      {"turn_interrupt", R"({"workspaceId":"w","threadId":"t","turnId":"u"})", R"({"threadId":"t","turnId":"u","workspaceId":"w"})"},
      {"fork_thread", R"({"workspaceId":"w","threadId":"t","targetUserTurnIndex":2})",
       R"({"localUserMessageCount":null,"messageId":null,"providerProfileId":null,"targetUserMessageOccurrence":null,"targetUserMessageText":null,"targetUserTurnIndex":2,"threadId":"t","workspaceId":"w"})"},
      {"account_read", R"({"workspaceId":"w"})", R"({"workspaceId":"w"})"},
      {"account_rate_limits", R"({"workspaceId":"w"})", R"({"workspaceId":"w"})"},
      {"model_list", R"({"workspaceId":"w"})", R"({"workspaceId":"w"})"},
      {"collaboration_mode_list", R"({"workspaceId":"w"})", R"({"workspaceId":"w"})"},
      {"rename_thread_title_key", R"({"workspaceId":"w","oldThreadId":"a","newThreadId":"b"})",
       R"({"newThreadId":"b","oldThreadId":"a","workspaceId":"w"})"},
      {"delete_codex_session", R"({"workspaceId":"w","sessionId":" s "})", R"({"sessionId":" s ","workspaceId":"w"})"},
      {"delete_codex_sessions", R"({"workspaceId":"w","sessionIds":[" a ",""]})", R"({"sessionIds":[" a ",""],"workspaceId":"w"})"},
      {"respond_to_server_request", R"({"workspaceId":"w","requestId":3,"result":{"decision":"accept"},"threadId":" t ","turnId":"  "})",
       R"({"requestId":3,"result":{"decision":"accept"},"threadId":"t","turnId":null,"workspaceId":"w"})"},
      {"thread_compact", R"({"workspaceId":"w","threadId":" t "})", R"({"threadId":"t","workspaceId":"w"})"},
      {"list_mcp_server_status", R"({"workspaceId":"w","limit":5})", R"({"cursor":null,"limit":5,"workspaceId":"w"})"},
      {"codex_login", R"({"workspaceId":" w "})", R"({"workspaceId":" w "})"},
      {"codex_login_cancel", R"({"workspaceId":"w"})", R"({"workspaceId":"w"})"},
      // Checked by the daemon, not here: an index of 0 is forwarded as it is.
      {"rewind_codex_thread", R"({"workspaceId":"w","threadId":" t ","targetUserTurnIndex":0,"localUserMessageCount":0})",
       R"({"localUserMessageCount":0,"messageId":null,"targetUserMessageOccurrence":null,"targetUserMessageText":null,"targetUserTurnIndex":0,"threadId":" t ","workspaceId":"w"})"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the size check below proves that this command was forwarded
    // exactly once.
    calls = json::array();
    auto answer = program.call(c.command, json_of(c.args));
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    // These two commands answer null whatever the daemon returned; the others in the table pass
    // its JSON through.
    EXPECT_EQ(answer->text(), (std::string_view(c.command) == "rename_thread_title_key" || std::string_view(c.command) == "respond_to_server_request") ? "null" : R"({"from":"daemon"})");
    ASSERT_EQ(calls.size(), 1u) << c.command;
    EXPECT_EQ(calls[0]["method"], c.command);
    EXPECT_EQ(testing::json_text(calls[0]["params"]), c.forwarded) << c.command;
  }
}

// A stored title comes back as a string, from the daemon too.
TEST(CodexCommandsRemote, TitlesLocallyAndForwarded) {
  testing::TempHome home;
  testing::ProgramDispatcher local(home);
  // The outer spaces are trimmed and the inner run of two becomes one, so "  A  title " is stored
  // as "A title".
  auto stored = local.call("set_thread_title", {{"workspaceId", "w"}, {"threadId", "t1"}, {"title", "  A  title "}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->text(), R"("A title")");
  // Renaming moves the title: the list afterwards holds t2 alone, with no entry left under t1.
  ASSERT_TRUE(local.call("rename_thread_title_key", {{"workspaceId", "w"}, {"oldThreadId", "t1"}, {"newThreadId", "t2"}}));
  EXPECT_EQ(local.call("list_thread_titles", {{"workspaceId", "w"}})->text(), R"({"t2":"A title"})");
  EXPECT_EQ(local.call("set_thread_title", {{"workspaceId", "w"}, {"threadId", "t1"}, {"title", " "}}).error(),
            "title is required");

  // Captured by reference, so assigning to it between calls changes what the daemon answers next.
  // The number 5 comes first because a title must be a string.
  json reply = 5;
  testing::ProgramDispatcher remote(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view, const json&) -> Result<json> { return reply; };
  });
  EXPECT_EQ(remote.call("set_thread_title", {{"workspaceId", "w"}, {"threadId", "t"}, {"title", "x"}}).error(),
            "Invalid set_thread_title response");
  reply = "From daemon";
  EXPECT_EQ(remote.call("set_thread_title", {{"workspaceId", "w"}, {"threadId", "t"}, {"title", "x"}})->text(),
            R"("From daemon")");
  // The reply is a valid string at this point, so the error comes from the command's own refusal
  // in remote mode and not from the answer's type.
  EXPECT_EQ(remote.call("generate_run_metadata", {{"workspaceId", "w"}, {"prompt", "x"}}).error(),
            "generate_run_metadata is not supported in remote mode yet.");
  // A blank userMessage is not refused on this side: the daemon's title still comes back.
  EXPECT_EQ(remote.call("generate_thread_title", {{"workspaceId", "w"}, {"threadId", "t"}, {"userMessage", " "}})->text(),
            R"("From daemon")");
  // An object is rejected even when it has a title field; the title is not unwrapped from it.
  reply = json{{"title", "x"}};
  EXPECT_EQ(remote.call("generate_thread_title", {{"workspaceId", "w"}, {"threadId", "t"}, {"userMessage", "m"}}).error(),
            "Invalid generate_thread_title response");
}

// The trimming that turns " t " into "t" leaves nothing of "  ", and that is an error here instead
// of an empty id sent on. The flag is needed as well as the error text, since it shows that the
// refusal came before the remote call.
TEST(CodexCommandsRemote, ABlankThreadIsRefusedBeforeForwarding) {
  testing::TempHome home;
  bool called = false;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view, const json&) -> Result<json> {
      called = true;
      return json();
    };
  });
  EXPECT_EQ(program.call("thread_compact", {{"workspaceId", "w"}, {"threadId", "  "}}).error(), "thread_id is required");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tolvex::codex_commands
