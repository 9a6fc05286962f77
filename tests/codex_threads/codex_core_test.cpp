// Remembering an approval as a prefix rule and reading the configured model,
// through the program's command table as the page calls them.
#include "codex_threads/codex_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Workspace "w1" has a Codex home of its own inside the temporary home, so the rules and config
// files the commands touch stay within the test.
struct CodexCoreTest : ::testing::Test {
  testing::TempHome home;
  // Initialized from `home`, so it must stay declared after it.
  fs::path codex_home = home.root() / "codex-home";
  std::unique_ptr<testing::ProgramDispatcher> program;

  void SetUp() override {
    fs::create_directories(codex_home);
    // The workspace is added afterwards because the map belongs to the state the program creates.
    program = std::make_unique<testing::ProgramDispatcher>(home);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "Workspace";
    entry.path = home.root().string();
    entry.settings.codex_home = codex_home.string();
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }
};

// Words are trimmed and blank ones dropped before the rule is written: " git ", "", "push" becomes
// the prefix ["git", "push"].
TEST_F(CodexCoreTest, RememberApprovalRule) {
  auto answer = program->call("remember_approval_rule", {{"workspaceId", "w1"}, {"command", {" git ", "", "push"}}});
  ASSERT_TRUE(answer) << answer.error();
  auto rules = codex_home / "rules" / "default.rules";
  // The expected answer is built as json, so characters in the path that need escaping are escaped
  // the same way on both sides.
  EXPECT_EQ(answer->text(), testing::json_text(json{{"ok", true}, {"rulesPath", rules.string()}}));
  // Looks for the prefix alone, which leaves the rest of the rule's wording free to change.
  EXPECT_NE(testing::read_file(rules).find(R"(["git", "push"])"), std::string::npos) << testing::read_file(rules);

  // A command made up of blank words gives the same error as an empty list, as nothing is left of
  // it after trimming.
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"workspaceId", "w1"}, {"command", {" ", ""}}}, "empty command"},
      {{{"workspaceId", "w1"}, {"command", json::array()}}, "empty command"},
      {{{"workspaceId", "nope"}, {"command", {"ls"}}}, "workspace not found"},
  };
  for (const auto& c : cases) {
    auto failed = program->call("remember_approval_rule", c.args);
    ASSERT_FALSE(failed) << testing::json_text(c.args);
    EXPECT_EQ(failed.error(), c.error);
  }
}

// The three answers for "w1" follow the file as it changes, so the config is read anew on each
// call. A missing file and a blank model both give null; an unknown workspace is an error.
TEST_F(CodexCoreTest, GetConfigModel) {
  auto none = program->call("get_config_model", {{"workspaceId", "w1"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->text(), R"({"model":null})");
  // The temporary stream closes the file at the end of the statement, so the next call sees the
  // full text. Opening it again below truncates it, leaving one model line.
  std::ofstream(codex_home / "config.toml") << "model = \"  gpt-x \"\n";
  auto named = program->call("get_config_model", {{"workspaceId", "w1"}});
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->text(), R"({"model":"gpt-x"})");
  std::ofstream(codex_home / "config.toml") << "model = \"   \"\n";
  EXPECT_EQ(program->call("get_config_model", {{"workspaceId", "w1"}})->text(), R"({"model":null})");
  EXPECT_EQ(program->call("get_config_model", {{"workspaceId", "nope"}}).error(), "workspace not found");
}

// No workspace is added here, yet each call succeeds: in remote mode the command is answered by
// the remote side and not looked up locally.
TEST(CodexCoreRemote, ForwardedInRemoteMode) {
  testing::TempHome home;
  // Declared before the program, whose remote hook appends to it by reference.
  json calls = json::array();
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    // Stores the method and parameters of each forwarded call and gives them all the same answer,
    // which the first check expects back unchanged.
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      calls.push_back({{"method", method}, {"params", params}});
      return json{{"from", "daemon"}};
    };
  });
  auto rule = program.call("remember_approval_rule", {{"workspaceId", "w1"}, {"command", {"ls"}}});
  ASSERT_TRUE(rule) << rule.error();
  EXPECT_EQ(rule->text(), R"({"from":"daemon"})");
  auto model = program.call("get_config_model", {{"workspaceId", "w1"}});
  ASSERT_TRUE(model) << model.error();
  ASSERT_TRUE(program.call("list_threads", {{"workspaceId", "w1"}}));
  // The first call leaves out cursor and limit, which are then forwarded as explicit nulls; this
  // one gives both, and they arrive with their values.
  ASSERT_TRUE(program.call("list_threads", {{"workspaceId", "w1"}, {"cursor", "codex-unified:50"}, {"limit", 20}}));
  // The target is forwarded in whatever shape it has, an object here and a string in the next
  // call. The omitted delivery becomes null.
  ASSERT_TRUE(program.call("start_review", {{"workspaceId", "w1"}, {"threadId", "t1"}, {"target", {{"type", "x"}}}}));
  ASSERT_TRUE(program.call("start_review",
                           {{"workspaceId", "w1"}, {"threadId", "t1"}, {"target", "base"}, {"delivery", "inline"}}));
  // One comparison of the whole array pins the order of the calls, their parameters and the fact
  // that nothing else was forwarded.
  EXPECT_EQ(testing::json_text(calls),
            R"([{"method":"remember_approval_rule","params":{"command":["ls"],"workspaceId":"w1"}},)"
            R"({"method":"get_config_model","params":{"workspaceId":"w1"}},)"
            R"({"method":"list_threads","params":{"cursor":null,"limit":null,"workspaceId":"w1"}},)"
            R"({"method":"list_threads","params":{"cursor":"codex-unified:50","limit":20,"workspaceId":"w1"}},)"
            R"({"method":"start_review","params":{"delivery":null,"target":{"type":"x"},"threadId":"t1","workspaceId":"w1"}},)"
            R"({"method":"start_review","params":{"delivery":"inline","target":"base","threadId":"t1","workspaceId":"w1"}}])");
}

}  // namespace
}  // namespace tolvex::codex_threads
