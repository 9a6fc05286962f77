// Files the agents and the cards read, made hostile: a link to a device, a
// pipe nobody writes, a file far past any instruction file's size, and a
// file of `.git` under a second name (a hard link). Through the program's
// own commands, each is refused in words or left out, at once: nothing
// waits on the pipe, nothing reads the device or the giant file, and no
// byte of `.git/config` comes back under the other name.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::odd_agent_files_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string error_of(const auto& result) { return result ? std::string("<ok>") : std::string(result.error()); }

void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// A sparse file of `size` bytes: no disk is spent on it.
void make_sparse(const fs::path& path, std::uintmax_t size) {
  testing::write_file(path, "# large\n");
  fs::resize_file(path, size);
}

TEST(OddAgentFiles, DevicesPipesAndGiantFilesAreRefusedInWords) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  testing::TempDir pictures("tolvex-pictures");
  const fs::path codex_home = home.root() / "codex-home";
  fs::create_directories(codex_home);
  env::set_override("CODEX_HOME", codex_home.string());
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });

  // Note-card images: only a regular file within the limit is taken.
  fs::create_symlink("/dev/zero", pictures.path() / "zero.png");
  make_fifo(pictures.path() / "pipe.png");
  make_sparse(pictures.path() / "huge.png", 3ull << 30);
  pictures.write("fine.png", "\x89PNG\r\n\x1a\n");
  struct Attachment {
    const char* name;
    const char* error;  // nullptr: stored
  };
  const Attachment attachments[] = {
      {"zero.png", "not a regular file"},
      {"pipe.png", "not a regular file"},
      {"huge.png", "Image attachment is too large (max 20971520 bytes)."},
      {"fine.png", nullptr},
  };
  for (const auto& a : attachments) {
    SCOPED_TRACE(a.name);
    const json input = {{"workspaceId", "ws"},
                        {"workspaceName", "Proj"},
                        {"bodyMarkdown", "card"},
                        {"attachmentInputs", {(pictures.path() / a.name).string()}}};
    auto made = program.call("note_card_create", {{"input", input}});
    if (a.error) {
      EXPECT_EQ(error_of(made), a.error);
    } else {
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(testing::json_of(made->text())["attachments"].size(), 1u);
    }
  }

  // The instruction files: a giant one is refused whole, never cut (a save
  // of a cut text would lose the rest); a pipe is no file, also where the
  // user's own link in the Codex home leads to one.
  struct AgentFile {
    const char* label;
    std::function<void()> plant;
    json args;
    const char* error;
  };
  const AgentFile agent_files[] = {
      {"a 300 MB AGENTS.md", [&] { make_sparse(ws.path() / "AGENTS.md", 300ull << 20); },
       {{"scope", "workspace"}, {"kind", "agents"}, {"workspaceId", "ws"}},
       "Failed to read AGENTS.md: file is larger than 16777216 bytes"},
      {"a pipe as CLAUDE.md", [&] { make_fifo(ws.path() / "CLAUDE.md"); },
       {{"scope", "workspace"}, {"kind", "claude"}, {"workspaceId", "ws"}},
       "Failed to read CLAUDE.md: not a regular file"},
      {"the Codex home's AGENTS.md linked to a pipe",
       [&] {
         make_fifo(pictures.path() / "agents-pipe");
         fs::create_symlink(pictures.path() / "agents-pipe", codex_home / "AGENTS.md");
       },
       {{"scope", "global"}, {"kind", "agents"}}, "Failed to read AGENTS.md: not a regular file"},
      {"the Codex home's CLAUDE.md linked to a device",
       [&] { fs::create_symlink("/dev/zero", codex_home / "CLAUDE.md"); }, {{"scope", "global"}, {"kind", "claude"}},
       "Failed to read CLAUDE.md: not a regular file"},
  };
  for (const auto& f : agent_files) {
    SCOPED_TRACE(f.label);
    f.plant();
    EXPECT_EQ(error_of(program.call("file_read", f.args)), f.error);
  }

  // Commands: a giant command file is left out, the others are listed.
  ws.write(".claude/commands/small.md", "---\ndescription: small\n---\nsay hi\n");
  make_sparse(ws.path() / ".claude/commands/giant.md", 1ull << 30);
  make_fifo(ws.path() / ".claude/commands/pipe.md");
  auto listed = program.call("claude_commands_list", {{"workspaceId", "ws"}});
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& entry : testing::json_of(listed->text()))
    if (entry.value("source", "") == "project_claude") names.push_back(entry.value("name", ""));
  EXPECT_EQ(names, std::vector<std::string>{"small"});
}

// A hard link in the workspace to a file of `.git` is refused or left out
// wherever a symbolic link into `.git` is; a hard link between two files of
// the work tree stays an ordinary file.
TEST(OddAgentFiles, AHardLinkIntoGitIsRefusedAsALinkIntoItIs) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path ws = repo.workspace();
  fs::remove(ws / "AGENTS.md");
  repo.plant_git_hard_link("AGENTS.md");
  repo.plant_git_hard_link("notes/config.txt");
  repo.plant_git_hard_link("copied/deep/config.txt");
  repo.plant_git_hard_link(".claude/commands/cfg.md");
  testing::write_file(ws / "pair/a.txt", "shared text\n");
  fs::create_hard_link(ws / "pair/a.txt", ws / "pair/b.txt");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.string()};
  });
  const auto git_before = testing::tree_facts(ws / ".git");

  const std::string in_git = "Cannot access .git directory.";
  struct Case {
    const char* command;
    json args;
  };
  const Case refused[] = {
      {"read_workspace_file", {{"path", "notes/config.txt"}}},
      {"read_workspace_file_preview", {{"path", "notes/config.txt"}}},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", "notes/config.txt"}}},
      {"copy_workspace_item", {{"path", "notes/config.txt"}}},
      {"duplicate_workspace_item", {{"path", "notes/config.txt"}}},
      {"paste_workspace_item", {{"sourcePath", "copied"}, {"targetDirectory", "pair"}}},
      {"file_read", {{"scope", "workspace"}, {"kind", "agents"}}},
  };
  for (const auto& c : refused) {
    auto args = c.args;
    args["workspaceId"] = "ws";
    auto answer = program.call(c.command, args);
    const std::string text = answer ? answer->text() : std::string(answer.error());
    EXPECT_EQ(error_of(answer), in_git) << c.command << " " << testing::json_text(c.args);
    EXPECT_EQ(text.find(repo.credential()), std::string::npos) << c.command;
  }
  EXPECT_FALSE(fs::exists(ws / "pair/copied")) << "a refused folder copy leaves nothing";

  auto found = program.call("search_workspace_text", {{"workspaceId", "ws"}, {"query", repo.credential()},
                                                      {"caseSensitive", false}, {"wholeWord", false},
                                                      {"isRegex", false}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_NE(found->text().find(R"("match_count":0)"), std::string::npos) << found->text();
  auto commands = program.call("claude_commands_list", {{"workspaceId", "ws"}});
  ASSERT_TRUE(commands) << commands.error();
  EXPECT_EQ(commands->text().find(repo.credential()), std::string::npos) << commands->text();

  // Two names of one work-tree file are read, searched and copied as before.
  auto read = program.call("read_workspace_file", {{"workspaceId", "ws"}, {"path", "pair/b.txt"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text(), R"({"content":"shared text\n","truncated":false})");
  auto shared = program.call("search_workspace_text", {{"workspaceId", "ws"}, {"query", "shared text"},
                                                       {"caseSensitive", false}, {"wholeWord", false},
                                                       {"isRegex", false}});
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_NE(shared->text().find(R"("match_count":2)"), std::string::npos) << shared->text();
  auto copy = program.call("duplicate_workspace_item", {{"workspaceId", "ws"}, {"path", "pair/a.txt"}});
  EXPECT_TRUE(copy) << error_of(copy);
  EXPECT_EQ(testing::tree_facts(ws / ".git"), git_before);
}

}  // namespace
}  // namespace tolvex::odd_agent_files_test
