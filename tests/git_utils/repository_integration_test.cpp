/*
 * Checks git root resolution, repository opening, revision lookup and branch name rules against
 * real folders on disk. The root cases compare whole results, error text included, and need no
 * repository, only folders. The repository case makes its commits first and opens the result
 * afterwards, so the expected ids are the ones those commits returned.
 */
#include "git_utils/repository.h"

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace tolvex::git_utils {
namespace {

types::WorkspaceEntry entry_at(const std::filesystem::path& path, std::optional<std::string> git_root) {
  types::WorkspaceEntry entry{.id = "w", .name = "w", .path = path.string()};
  entry.settings.git_root = std::move(git_root);
  return entry;
}

TEST(GitRoot, ResolvesTheSettingAgainstTheWorkspaceFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "repo" / "inner");
  auto base = dir.path() / "repo";
  struct Case {
    std::optional<std::string> setting;
    Result<std::string> expected;
  };
  // Blank settings count as none, a relative one is trimmed and joined to the workspace folder,
  // and an absolute one stands as it is. The error names the trimmed text.
  const Case cases[] = {
      {std::nullopt, base.string()},
      {"   ", base.string()},
      {" inner ", (base / "inner").string()},
      {(base / "inner").string(), (base / "inner").string()},
      {" missing ", Err("Git root not found: missing")},
      // A workspace path is returned unchecked when there is no setting.
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_git_root(entry_at(base, c.setting)), c.expected) << c.setting.value_or("<none>");
  EXPECT_EQ(resolve_git_root(entry_at(dir.path() / "gone", std::nullopt)), (dir.path() / "gone").string());
}

TEST(GitRepository, OpensOnlyAtTheRootAndResolvesRevisions) {
  testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  auto first = repo.commit_all("first");
  repo.write("a.txt", "two\n");
  auto second = repo.commit_all("second");
  // Tagged after the second commit exists, so "v1" and "HEAD~1" must agree on the first while
  // "main" has moved on.
  repo.must_git({"tag", "v1", first});
  std::filesystem::create_directories(repo.path() / "sub");

  EXPECT_TRUE(path_has_git_repository_marker(repo.path()));
  EXPECT_FALSE(path_has_git_repository_marker(repo.path() / "sub"));

  auto opened = open_repository_no_search(repo.path());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(resolve_commit_id(opened->get(), "main"), second);
  EXPECT_EQ(resolve_commit_id(opened->get(), "HEAD~1"), first);
  EXPECT_EQ(resolve_commit_id(opened->get(), "v1"), first);
  auto missing = resolve_commit_id(opened->get(), "no-such-branch");
  ASSERT_FALSE(missing);
  // Only the class and code are compared, which leaves the wording before them free.
  EXPECT_NE(missing.error().find("; class=Reference (4); code=NotFound (-3)"), std::string::npos) << missing.error();

  // A sub-folder is not a repository of its own: parents are never searched.
  auto sub = open_repository_no_search(repo.path() / "sub");
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error(), "This workspace is not a git repository.");
}

TEST(GitRepository, BranchNameRules) {
  for (std::string_view ok : {"main", "feature/x", "a-b_c.d"}) EXPECT_TRUE(is_valid_branch_name(ok)) << ok;
  // "-x/.." breaks two rules at once, the leading dash and the double dot; "~", "^" and ":" are
  // revision syntax in git.
  for (std::string_view bad : {"", "a..b", "a b", "-x/..", "x.lock", "a~1", "HEAD^", "a:b"})
    EXPECT_FALSE(is_valid_branch_name(bad)) << bad;
}

}  // namespace
}  // namespace tolvex::git_utils
