// The assistant resources from the real program's page, on a git workspace
// whose home holds the agents' folders: agents added, edited, selected,
// exported and imported; a prompt created, renamed, moved and deleted in both
// scopes; the slash commands and skills listed; a definition and references.
#include <gtest/gtest.h>

#include "claude_home/claude_home.h"
#include "core/env.h"
#include "desktop/program_fixture.h"
#include "state/app_state.h"
#include "support/git_repo.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(AssistantResourcesFromThePage, AgentsPromptsCommandsSkillsAndCodeIntel) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  GitRepo repo;
  repo.write(".gitignore", "gen/\n");
  repo.write("src/Mailer.java", "public class Mailer {\n  void send() {}\n}\n");
  repo.write("src/Main.java", "class Main { void f() { new Mailer().send(); } }\n");
  repo.write("gen/Mailer.java", "public class Mailer {}\n");
  repo.write(".claude/skills/review/SKILL.md", "---\ndescription: Reviews a change\n---\n");
  repo.commit_all("base");
  // The program chose its Claude home at start-up (an account's, unless CLAUDE_HOME is given).
  auto claude = claude_home::resolve_effective_claude_home();
  ASSERT_TRUE(claude);
  write_file(*claude / "commands" / "sub" / "x.md", "---\ndescription: Sub x\n---\nRun x with $ARGUMENTS\n");
  f.home.write("home/.codex/skills/fmt/SKILL.md", "---\ndescription: Formats\n---\n");
  types::WorkspaceEntry entry;
  entry.id = "w1";
  entry.name = "w1";
  entry.path = repo.path().string();
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });

  // Agents.
  EXPECT_TRUE(f.page_call("agent_add", {{"agent", {{"id", "a1"}, {"name", " Reviewer "}, {"prompt", "Review"}}}}).is_null());
  EXPECT_TRUE(f.page_call("agent_update", {{"id", "a1"}, {"updates", {{"prompt", "Review carefully"}}}}).is_null());
  EXPECT_EQ(f.page_call("agent_set_selected", {{"agentId", "a1"}})["agent"]["name"], "Reviewer");
  auto selected = f.page_call("agent_get_selected", json::object());
  EXPECT_EQ(selected["selectedAgentId"], "a1");
  EXPECT_EQ(selected["agent"]["prompt"], "Review carefully");
  auto export_path = (f.home.root() / "exports" / "agents.json").string();
  EXPECT_TRUE(f.page_call("agent_export", {{"agentIds", json::array()}, {"path", export_path}}).is_null());
  auto preview = f.page_call("agent_import_preview", {{"path", export_path}});
  EXPECT_EQ(preview["summary"], json({{"total", 1}, {"newCount", 0}, {"updateCount", 1}}));
  auto applied = f.page_call("agent_import_apply", {{"agents", json::array({preview["items"][0]["data"]})},
                                                    {"strategy", "duplicate"}});
  EXPECT_EQ(applied["imported"], 1);
  auto agents = f.page_call("agent_list", json::object());
  ASSERT_EQ(agents.size(), 2U);
  EXPECT_TRUE(f.page_call("agent_delete", {{"id", "a1-1"}}).get<bool>());
  auto refused = json_of(f.raw_call("agent_add", R"({"agent":{"id":"b","name":"123456789012345678901"}})"));
  EXPECT_EQ(refused["ok"], false);

  // Prompts in both scopes.
  auto workspace_dir = f.page_call("prompts_workspace_dir", {{"workspaceId", "w1"}}).get<std::string>();
  auto global_dir = f.page_call("prompts_global_dir", {{"workspaceId", "w1"}}).get<std::string>();
  auto created = f.page_call("prompts_create", {{"workspaceId", "w1"}, {"scope", "workspace"}, {"name", "draft"},
                                                {"description", "say \"hi\""}, {"content", "Hello"}});
  EXPECT_EQ(created["path"], workspace_dir + "/draft.md");
  auto renamed = f.page_call("prompts_update", {{"workspaceId", "w1"}, {"path", created["path"]}, {"name", "greet"},
                                                {"description", "say \"hi\""}, {"content", "Hello!"}});
  EXPECT_EQ(renamed["scope"], "workspace");
  auto moved = f.page_call("prompts_move", {{"workspaceId", "w1"}, {"path", renamed["path"]}, {"scope", "global"}});
  EXPECT_EQ(moved["path"], global_dir + "/greet.md");
  EXPECT_EQ(moved["description"], "say \"hi\"");
  auto listed = f.page_call("prompts_list", {{"workspaceId", "w1"}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["scope"], "global");
  EXPECT_EQ(listed[0]["content"], "Hello!");
  EXPECT_TRUE(f.page_call("prompts_delete", {{"workspaceId", "w1"}, {"path", moved["path"]}}).is_null());
  EXPECT_EQ(f.page_call("prompts_list", {{"workspaceId", "w1"}}), json::array());

  // Slash commands and skills.
  auto commands = f.page_call("claude_commands_list", {{"workspaceId", "w1"}});
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0]["name"], "sub:x");
  EXPECT_EQ(commands[0]["source"], "global_claude");
  EXPECT_EQ(commands[0]["content"], "Run x with $ARGUMENTS\n");
  auto skills = f.page_call("skills_list", {{"workspaceId", "w1"}});
  ASSERT_EQ(skills.size(), 2U);
  EXPECT_EQ(skills[0]["name"], "fmt");
  EXPECT_EQ(skills[0]["source"], "global_codex");
  EXPECT_EQ(skills[1]["description"], "Reviews a change");
  EXPECT_EQ(skills[1]["source"], "project_claude");

  // Code intelligence: the class (not its ignored copy), then its uses.
  auto definition = f.page_call("code_intel_definition",
                                {{"workspaceId", "w1"}, {"filePath", "src/Main.java"}, {"line", 0}, {"character", 29}});
  EXPECT_EQ(definition["language"], "Java");
  ASSERT_EQ(definition["result"].size(), 1U);
  EXPECT_EQ(definition["result"][0]["path"], "src/Mailer.java");
  EXPECT_EQ(definition["result"][0]["range"]["start"], json({{"line", 0}, {"character", 13}}));
  auto references = f.page_call("code_intel_references", {{"workspaceId", "w1"}, {"filePath", "src/Main.java"},
                                                          {"line", 0}, {"character", 40}, {"includeDeclaration", true}});
  EXPECT_EQ(references["includeDeclaration"], true);
  ASSERT_EQ(references["result"].size(), 2U);
  EXPECT_EQ(references["result"][0]["path"], "src/Main.java");
  EXPECT_EQ(references["result"][1]["path"], "src/Mailer.java");
}

}  // namespace
}  // namespace tolvex::testing
