/*
 * Runs the file command cores against temporary folders, passing a function that turns a workspace
 * id into a path. The first test follows root selection and its errors for both scopes; the second
 * checks that a write goes to the CLAUDE.md that a read would return. Results are compared with
 * what is on disk.
 */
#include "files/commands.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::files {
namespace {
namespace fs = std::filesystem;
using policy::FileKind;
using policy::FileScope;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(FileCommands, RootLookup) {
  TempHome home;
  // An empty optional stands for an unknown id, which the core turns into the "workspace not
  // found" error below.
  WorkspacePathLookup lookup = [&](const std::string& id) -> std::optional<std::string> {
    if (id == "ws") return (home.root() / "ws").string();
    return std::nullopt;
  };
  // With no id and a refused kind together, the complaint about the id comes first.
  EXPECT_EQ(file_read_core(FileScope::Workspace, FileKind::Config, std::nullopt, lookup).error(), "workspaceId is required");
  EXPECT_EQ(file_read_core(FileScope::Workspace, FileKind::Config, "ws", lookup).error(),
            "config.toml is only supported for global scope");
  EXPECT_EQ(file_read_core(FileScope::Workspace, FileKind::Agents, "nope", lookup).error(), "workspace not found");
  // Global ignores the workspace id and uses the default Codex home.
  ASSERT_TRUE(file_write_core(FileScope::Global, FileKind::Agents, "nope", "hello", lookup));
  EXPECT_EQ(read_file(home.home() / ".codex" / "AGENTS.md"), "hello");
  env::set_override("CODEX_HOME", "~/other");
  // resolve_root_core gives just the folder, with ~ expanded and no file name added.
  EXPECT_EQ(resolve_root_core(FileScope::Global, std::nullopt, lookup).value(), (home.home() / "other").string());
}

TEST(FileCommands, ClaudeMdReadAndWriteUseTheSameFile) {
  testing::TempDir dir;
  std::string root = dir.path().string();
  // Answers any id with the one root. It holds a reference to root, so the string has to stay
  // alive while lookup is used.
  WorkspacePathLookup lookup = [&](const std::string&) { return std::optional<std::string>(root); };
  // A missing file is a successful answer with exists false, not an error.
  EXPECT_FALSE(file_read_core(FileScope::Workspace, FileKind::Claude, "w", lookup)->exists);

  write_file(dir / ".claude" / "CLAUDE.md", "nested");
  EXPECT_EQ(file_read_core(FileScope::Workspace, FileKind::Claude, "w", lookup)->content, "nested");
  ASSERT_TRUE(file_write_core(FileScope::Workspace, FileKind::Claude, "w", "nested2", lookup));
  EXPECT_EQ(read_file(dir / ".claude" / "CLAUDE.md"), "nested2");
  // Writing must not create a second file at the root, as that one would take over on the next
  // read.
  EXPECT_FALSE(fs::exists(dir / "CLAUDE.md"));

  // With both present the root's own file is read, so it is the one written.
  write_file(dir / "CLAUDE.md", "own");
  EXPECT_EQ(file_read_core(FileScope::Workspace, FileKind::Claude, "w", lookup)->content, "own");
  ASSERT_TRUE(file_write_core(FileScope::Workspace, FileKind::Claude, "w", "own2", lookup));
  EXPECT_EQ(read_file(dir / "CLAUDE.md"), "own2");
  // Still the text from the earlier write, which shows the nested copy was left alone.
  EXPECT_EQ(read_file(dir / ".claude" / "CLAUDE.md"), "nested2");
}

}  // namespace
}  // namespace tolvex::files
