/*
 * Tests reading and writing agent files by scope and kind, with the roots supplied through a pair
 * of callbacks. One test covers how a root is chosen and which error wins, the other which of two
 * CLAUDE.md places is used. Both work in temporary folders and check the files on disk as well as
 * the returned values.
 */
#include "files/agent_files.h"

#include <gtest/gtest.h>

#include "codex/home.h"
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
  // Only "ws" is known, so any other id takes the path for an unknown workspace.
  AgentFileRoots lookup{.workspace_path = [&](const std::string& id) -> std::optional<std::string> {
    if (id == "ws") return (home.root() / "ws").string();
    return std::nullopt;
  },
                        .codex_home = [] { return codex::home::resolve_default_codex_home(); }};
  // Config is refused in this scope too, yet the absent id is reported first.
  EXPECT_EQ(read_agent_file(FileScope::Workspace, FileKind::Config, std::nullopt, lookup).error(), "workspaceId is required");
  EXPECT_EQ(read_agent_file(FileScope::Workspace, FileKind::Config, "ws", lookup).error(),
            "config.toml is only supported for global scope");
  EXPECT_EQ(read_agent_file(FileScope::Workspace, FileKind::Agents, "nope", lookup).error(), "workspace not found");
  // Global ignores the workspace id and uses the default Codex home.
  ASSERT_TRUE(write_agent_file(FileScope::Global, FileKind::Agents, "nope", "hello", lookup));
  EXPECT_EQ(read_file(home.home() / ".codex" / "AGENTS.md"), "hello");
  // Set only after the default home was checked, since it redirects later global lookups. The
  // leading ~ expands to the temporary home.
  env::set_override("CODEX_HOME", "~/other");
  EXPECT_EQ(agent_file_root(FileScope::Global, std::nullopt, lookup).value(), (home.home() / "other").string());
}

TEST(FileCommands, ClaudeMdReadAndWriteUseTheSameFile) {
  testing::TempDir dir;
  std::string root = dir.path().string();
  // Every id maps to the same root, captured by reference, so root must outlive the lookup. The
  // Codex home callback is left out because only workspace scope is used.
  AgentFileRoots lookup{.workspace_path = [&](const std::string&) { return std::optional<std::string>(root); }};
  EXPECT_FALSE(read_agent_file(FileScope::Workspace, FileKind::Claude, "w", lookup)->exists);

  write_file(dir / ".claude" / "CLAUDE.md", "nested");
  EXPECT_EQ(read_agent_file(FileScope::Workspace, FileKind::Claude, "w", lookup)->content, "nested");
  ASSERT_TRUE(write_agent_file(FileScope::Workspace, FileKind::Claude, "w", "nested2", lookup));
  // The write must land in the nested file; a new CLAUDE.md at the root would hide it from later
  // reads.
  EXPECT_EQ(read_file(dir / ".claude" / "CLAUDE.md"), "nested2");
  EXPECT_FALSE(fs::exists(dir / "CLAUDE.md"));

  // With both present the root's own file is read, so it is the one written.
  write_file(dir / "CLAUDE.md", "own");
  EXPECT_EQ(read_agent_file(FileScope::Workspace, FileKind::Claude, "w", lookup)->content, "own");
  ASSERT_TRUE(write_agent_file(FileScope::Workspace, FileKind::Claude, "w", "own2", lookup));
  EXPECT_EQ(read_file(dir / "CLAUDE.md"), "own2");
  // The nested file keeps its earlier text, so a write touches one file and not both.
  EXPECT_EQ(read_file(dir / ".claude" / "CLAUDE.md"), "nested2");
}

}  // namespace
}  // namespace tolvex::files
