/*
 * Exercises the spec-folder helpers directly, then two of their commands through a test
 * dispatcher. Each test builds its own temporary folders, so nothing carries over between tests.
 * Inside the listing test the steps depend on each other: the first write creates the spec folder
 * that later lists, reads and refused writes work on. Expected errors are compared as exact text,
 * so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/external_spec.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

// Success becomes "<ok>", so a call that should have failed shows up as a plain text mismatch.
std::string spec_error_of(const auto& r) { return r ? std::string("<ok>") : std::string(r.error()); }

TEST(ExternalSpec, ResolvesRootsAndLogicalPaths) {
  testing::TempDir dir("tolvex-spec");
  fs::create_directories(dir.path() / "named/OpenSpec");
  fs::create_directories(dir.path() / "both/openspec");
  fs::create_directories(dir.path() / "both/changes");
  fs::create_directories(dir.path() / "both/specs");
  fs::create_directories(dir.path() / "pair/changes");
  fs::create_directories(dir.path() / "pair/specs");
  fs::create_directories(dir.path() / "only/changes");
  dir.write("file.txt", "x");
  // Expected paths are compared as strings, so links in the temporary path are resolved before
  // they are built.
  auto root = fs::canonical(dir.path());
  struct Case {
    std::string root;
    std::string folder_or_error;
    bool exists;
  };
  // A root that is itself named OpenSpec is taken as it stands. An openspec child wins over
  // changes and specs beside it, and that pair without the child makes the root the folder. With
  // changes alone, the answer is an openspec child that does not exist yet.
  const Case cases[] = {
      {(root / "named/OpenSpec").string(), (root / "named/OpenSpec").string(), true},
      {(root / "both").string(), (root / "both/openspec").string(), true},
      {(root / "pair").string(), (root / "pair").string(), true},
      {(root / "only").string(), (root / "only/openspec").string(), false},
      {"   ", "Spec root cannot be empty.", false},
      {"docs/specs", "Spec root must be an absolute path.", false},
      {(root / "file.txt").string(), "Custom spec root is not a directory.", false},
  };
  for (const auto& c : cases) {
    auto r = resolve_external_spec_root(c.root);
    if (r) {
      EXPECT_EQ(r->folder.string(), c.folder_or_error) << c.root;
      EXPECT_EQ(r->exists, c.exists) << c.root;
    } else {
      EXPECT_EQ(r.error(), c.folder_or_error) << c.root;
    }
  }
  fs::path folder = "/s/openspec";
  struct Logical {
    const char* path;
    const char* expected;
  };
  // Spaces are trimmed and backslashes become slashes, but a "." part stays in the result. The
  // prefix is case-sensitive, although a root folder may be spelled OpenSpec. Parent steps and
  // empty parts are refused.
  const Logical logicals[] = {
      {" openspec ", "/s/openspec"},
      {"openspec/", "/s/openspec"},
      {"openspec\\changes\\a.md", "/s/openspec/changes/a.md"},
      {"openspec/./a.md", "/s/openspec/./a.md"},
      {"OpenSpec/a.md", "External spec path must be under openspec/."},
      {"specs/a.md", "External spec path must be under openspec/."},
      {"openspec/../x", "Invalid external spec path."},
      {"openspec//etc", "Invalid external spec path."},
  };
  for (const auto& l : logicals) {
    auto r = resolve_external_spec_logical_path(folder, l.path);
    EXPECT_EQ(r ? r->string() : r.error(), l.expected) << l.path;
  }
}

TEST(ExternalSpec, ListsReadsAndWritesInsideTheSpecFolder) {
  testing::TempDir dir("tolvex-spec");
  testing::TempDir outside("tolvex-out");
  auto root = fs::canonical(dir.path()).string();
  // No spec folder yet.
  auto empty = list_external_spec_tree_inner(root, kSpecTreeMaxFiles);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->directories, std::vector<std::string>{"openspec"});
  EXPECT_EQ(empty->directory_entries[0].child_state, WorkspaceDirectoryChildState::Empty);
  // Without a spec folder this is a successful answer with exists false, even for a path that
  // climbs out.
  EXPECT_FALSE(read_external_spec_file_inner(root, "../../etc/passwd")->exists);
  // The write makes openspec, changes and x on its way, so parents need not exist.
  ASSERT_TRUE(write_external_spec_file_inner(root, "openspec/changes/x/proposal.md", "# Proposal"));
  EXPECT_EQ(dir.read("openspec/changes/x/proposal.md"), "# Proposal");

  dir.write("openspec/.github/ci.yml", "ci");
  dir.write("openspec/.git/config", "x");
  dir.write("openspec/.DS_Store", "x");
  dir.write("openspec/node_modules/m.md", "dependency folders are listed here");
  dir.write("openspec/big.md", std::string(400001, 'b'));
  outside.write("secret.md", "secret");
  fs::create_symlink(outside.path() / "secret.md", dir.path() / "openspec/out.md");
  // This target lies inside the spec folder but is missing, so reading the link answers exists
  // false, while out.md, which leads outside, is an error.
  fs::create_symlink(dir.path() / "openspec/missing.md", dir.path() / "openspec/dangling.md");
  auto tree = list_external_spec_tree_inner(root, kSpecTreeMaxFiles);
  ASSERT_TRUE(tree);
  // Sorted order is part of the expectation. The .git folder, .DS_Store and both links are left
  // out, while .github and node_modules are listed.
  EXPECT_EQ(tree->files, (std::vector<std::string>{"openspec/.github/ci.yml", "openspec/big.md",
                                                   "openspec/changes/x/proposal.md", "openspec/node_modules/m.md"}));
  EXPECT_EQ(tree->listing_budget->max_entries, 8000u);

  auto big = read_external_spec_file_inner(root, "openspec/big.md");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->truncated);
  EXPECT_EQ(big->content.size(), 400000u);
  EXPECT_FALSE(read_external_spec_file_inner(root, "openspec/changes")->exists);
  EXPECT_FALSE(read_external_spec_file_inner(root, "openspec/dangling.md")->exists);
  EXPECT_EQ(spec_error_of(read_external_spec_file_inner(root, "openspec/out.md")), "Invalid external spec file path.");

  struct Write {
    const char* path;
    std::string content;
    const char* error;
  };
  // The first case breaks two rules and must report the size, which shows that length is checked
  // before the path. "openspec/." counts as the root folder itself.
  const Write writes[] = {
      {"../bad", std::string(400001, 'x'), "File content exceeds maximum allowed size"},
      {"openspec", "x", "Cannot write to external spec root directory directly."},
      {"openspec/.", "x", "Cannot write to external spec root directory directly."},
      {"openspec/.git/config", "x", "Cannot write to .git directory"},
      {"openspec/out.md", "x", "Cannot write to symlinked external spec file."},
      {"openspec/changes", "x", "External spec path is not a file."},
  };
  for (const auto& w : writes) EXPECT_EQ(spec_error_of(write_external_spec_file_inner(root, w.path, w.content)), w.error) << w.path;
  // The refused write to out.md must not have reached the file behind the link.
  EXPECT_EQ(outside.read("secret.md"), "secret");
}

TEST(ExternalSpecCommands, RequireARegisteredWorkspace) {
  testing::TempHome home;
  testing::TempDir dir("tolvex-spec");
  dir.write("openspec/a.md", "hello");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = dir.path().string()};
  });
  auto read = program.call("read_external_spec_file",
                           {{"workspaceId", "ws"}, {"specRoot", dir.path().string()}, {"path", "openspec/a.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text(), R"({"exists":true,"content":"hello","truncated":false})");
  // The spec root here is valid, so the refusal comes from the unregistered workspace id alone.
  auto unknown = program.call("list_external_spec_tree", {{"workspaceId", "nope"}, {"specRoot", dir.path().string()}});
  EXPECT_EQ(spec_error_of(unknown), "Workspace not found: nope");
}

}  // namespace
}  // namespace tolvex::workspace_files
