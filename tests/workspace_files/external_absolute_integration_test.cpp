/*
 * Checks which absolute paths outside the normal file commands may be read, written and listed.
 * The roots are computed once from the workspace and the custom skill folders, then handed to each
 * inner function, so the choice of root list decides what is allowed: reads get the wider list
 * with the project map, while writes and listings get skill folders only. The last test goes
 * through the program's command instead and stops at the workspace lookup.
 */
#include <gtest/gtest.h>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/external_absolute.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

// Takes a result of whatever value type and turns success into "<ok>", so an unexpected success
// fails the comparison with readable text instead of reading an error that is not there.
std::string absolute_error_of(const auto& r) { return r ? std::string("<ok>") : std::string(r.error()); }

TEST(ExternalAbsolute, AllowsSkillAndProjectMapFoldersOnly) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  ws.write(".claude/skills/a/SKILL.md", "skill");
  // 400001 bytes is over the size limit. Reading such a file succeeds with truncated set, while
  // writing that much is refused.
  ws.write(".claude/skills/big.md", std::string(400001, 'b'));
  ws.write(".tolvex/project-map/map.md", "map");
  ws.write(".claude/skills/.DS_Store", "x");
  fs::create_directories(ws.path() / ".claude/skills/.git");
  outside.write("secret.md", "secret");
  // The link sits in an allowed folder but its target does not. Access is judged by the target, so
  // reading it is refused.
  fs::create_symlink(outside.path() / "secret.md", ws.path() / ".claude/skills/out.md");
  home.write("custom/skills/c.md", "custom");
  // The custom folder is padded with spaces, which must be trimmed for it to match the root
  // expected below.
  AllowedRootsInput input{.data_dir = home.data(),
                          .workspace_id = "ws",
                          .entry = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()},
                          .parent = std::nullopt,
                          .custom_skill_directories = {"  " + (home.root() / "custom/skills").string() + " "}};
  auto skills = allowed_external_skill_roots(input).value();
  auto reads = allowed_external_absolute_read_roots(input).value();
  EXPECT_TRUE(std::is_sorted(skills.begin(), skills.end()));
  EXPECT_NE(std::find(reads.begin(), reads.end(), ws.path() / ".tolvex/project-map"), reads.end());
  EXPECT_NE(std::find(skills.begin(), skills.end(), home.root() / "custom/skills"), skills.end());

  auto skill = (ws.path() / ".claude/skills/a/SKILL.md").string();
  auto map = (ws.path() / ".tolvex/project-map/map.md").string();
  EXPECT_EQ(read_external_absolute_file_inner(skill, reads)->content, "skill");
  EXPECT_EQ(read_external_absolute_file_inner(map, reads)->content, "map");
  EXPECT_TRUE(read_external_absolute_file_inner((ws.path() / ".claude/skills/big.md").string(), reads)->truncated);
  EXPECT_EQ(read_external_absolute_file_inner((home.root() / "custom/skills/c.md").string(), reads)->content, "custom");
  struct Case {
    std::string path;
    const char* error;
  };
  // A missing file under an allowed root fails at opening, not as a path outside the roots. Blank
  // and relative paths are refused before that.
  const Case read_errors[] = {
      {"  ", "Invalid file path"},
      {"relative.md", "Invalid file path"},
      {(ws.path() / ".claude/skills/missing.md").string(), "Failed to open file: "},
      {(ws.path() / ".claude/skills/out.md").string(), "Path is not within allowed directories."},
      {(ws.path() / ".claude/skills/a").string(), "Path is not a file."},
  };
  for (const auto& c : read_errors)
    EXPECT_TRUE(absolute_error_of(read_external_absolute_file_inner(c.path, reads)).starts_with(c.error)) << c.path;

  EXPECT_TRUE(write_external_absolute_file_inner(skill, skills, "new skill"));
  EXPECT_EQ(ws.read(".claude/skills/a/SKILL.md"), "new skill");
  // The same map file was readable above; it is refused here because skills has no project map
  // root.
  EXPECT_EQ(absolute_error_of(write_external_absolute_file_inner(map, skills, "x")), "Path is not within allowed directories.");
  // Writing replaces existing files only: a new name in an allowed folder is not created.
  EXPECT_TRUE(absolute_error_of(write_external_absolute_file_inner((ws.path() / ".claude/skills/new.md").string(), skills, "x"))
                  .starts_with("Failed to open file: "));
  EXPECT_EQ(absolute_error_of(write_external_absolute_file_inner(skill, skills, std::string(400001, 'x'))),
            "File content exceeds maximum allowed size");

  std::string folder = " " + (ws.path() / ".claude/skills").string();
  auto listed = list_external_absolute_directory_children_inner(folder, skills, kChildrenListingLimit);
  ASSERT_TRUE(listed) << listed.error();
  auto canonical = fs::canonical(ws.path() / ".claude/skills").string();
  // The folder also holds .DS_Store, .git and the link out.md, and none of them is listed. Entries
  // come back as absolute canonical paths.
  EXPECT_EQ(listed->files, (std::vector<std::string>{canonical + "/big.md"}));
  EXPECT_EQ(listed->directories, (std::vector<std::string>{canonical + "/a"}));
  // The leading space is trimmed for the lookup, but the budget repeats the path exactly as it was
  // asked for.
  EXPECT_EQ(listed->listing_budget->requested_path, folder);
  EXPECT_TRUE(listed->directory_entries.empty());
  EXPECT_EQ(absolute_error_of(list_external_absolute_directory_children_inner(skill, skills, 2000)), "Path is not a directory.");
  EXPECT_EQ(absolute_error_of(list_external_absolute_directory_children_inner("x", skills, 2000)), "Invalid directory path.");
}

TEST(ExternalAbsoluteCommands, CheckTheWorkspace) {
  testing::TempHome home;
  testing::ProgramDispatcher program(home);
  auto r = program.call("read_external_absolute_file", {{"workspaceId", "nope"}, {"path", "/x"}});
  // An unknown workspace is reported as such, before any verdict on the path.
  EXPECT_EQ(absolute_error_of(r), "Workspace not found: nope");
}

}  // namespace
}  // namespace tolvex::workspace_files
