// The workspace git runner against real repositories.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspaces/git_core.h"

namespace tolvex::workspaces::git_core {
namespace {

namespace fs = std::filesystem;

TEST(GitRunner, OutputsErrorsAndExitCodes) {
  testing::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // The text form drops the trailing newline: git prints "main\n" and the result is "main".
  EXPECT_EQ(*run_git_command(repo.path(), {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  EXPECT_EQ(*run_git_command(repo.path(), {"tag", "--list"}), "") << "empty output is the empty text";

  // Bytes come back unchanged; the text form replaces invalid UTF-8.
  repo.write("bin.txt", std::string("\xff\xfe\n", 3));
  EXPECT_EQ(*run_git_command_bytes(repo.path(), {"cat-file", "blob", ":a.txt"}), "a\n");
  // The ":bin.txt" form reads the blob from the index, so the file must be staged first; no commit
  // is needed.
  repo.must_git({"add", "bin.txt"});
  EXPECT_EQ(*run_git_command_bytes(repo.path(), {"cat-file", "blob", ":bin.txt"}), std::string("\xff\xfe\n", 3));
  // Each of the two invalid bytes becomes U+FFFD (ef bf bd) and the newline is trimmed, so three
  // bytes in give six out.
  EXPECT_EQ(*run_git_command(repo.path(), {"cat-file", "blob", ":bin.txt"}), "\xef\xbf\xbd\xef\xbf\xbd");

  // A diff with differences exits 1 and still succeeds; a usage error does not.
  repo.write("a.txt", "b\n");
  // bin.txt holds no NUL byte, so git diffs it as text and prints the "+++" header looked for
  // below.
  auto diff = run_git_diff(repo.path(), {"diff", "--no-index", "--", "a.txt", "bin.txt"});
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->find("+++ b/bin.txt"), std::string::npos);
  EXPECT_FALSE(run_git_diff(repo.path(), {"diff", "--no-such-option"}));

  auto failed = run_git_command(repo.path(), {"rev-parse", "--verify", "nope"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "fatal: Needed a single revision");

  struct Case {
    // The error text wins when it has content, the output stands in when it is only whitespace,
    // and a fixed message covers both being empty. The chosen text is trimmed, so " err " gives
    // "err".
    std::string out, err, message;
  } cases[] = {{"out line\n", " \n\t", "out line"}, {"", "", "Git command failed."}, {"more", " err ", "err"}};
  for (const auto& c : cases) EXPECT_EQ(format_git_error(c.out, c.err), c.message);

  auto missing = run_git_command(repo.path() / "none", {"status"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to run git: ")) << missing.error();
  // EXPECT_FALSE on a result checks that it holds an error; "== false" checks for a successful
  // answer of no. The two are not interchangeable here.
  EXPECT_FALSE(git_branch_exists(repo.path() / "none", "main"));
  testing::TempDir plain;
  EXPECT_EQ(git_branch_exists(plain.path(), "main"), false) << "not a repository: false, not an error";
}

// git runs in a session of its own: no terminal for ssh or a credential
// helper to ask on.
TEST(GitRunner, RunsInASessionOfItsOwn) {
  testing::GitRepo repo;
  // An alias starting with "!" runs in a shell, where $$ is that shell's pid, so ps reports the
  // session the shell inherited from git.
  auto sid = run_git_command(repo.path(), {"-c", "alias.sid=!ps -o sid= -p $$", "sid"});
  ASSERT_TRUE(sid) << sid.error();
  EXPECT_NE(std::stol(*sid), static_cast<long>(::getsid(0)));
}

TEST(GitRunner, BranchAndRemoteChecksNeverTakeANameForAnOption) {
  testing::GitRepo repo;
  repo.commit_all("first");
  testing::GitRepo other;
  other.commit_all("first");
  other.must_git({"branch", "only-there"});
  repo.must_git({"remote", "add", "origin", other.path().string()});
  // The fetch creates origin/only-there locally; without it the "only-there" check below would
  // prove nothing about remote branches.
  repo.must_git({"fetch", "-q", "origin"});
  EXPECT_EQ(git_branch_exists(repo.path(), "main"), true);
  EXPECT_EQ(git_branch_exists(repo.path(), "only-there"), false) << "remote branches do not count";
  EXPECT_EQ(git_remote_exists(repo.path(), "origin"), true);
  EXPECT_EQ(git_remote_branch_exists_live(repo.path(), "origin", "only-there"), true);
  EXPECT_EQ(git_remote_branch_exists_live(repo.path(), "origin", "absent"), false);
  repo.must_git({"remote", "add", "gone", (other.path() / "missing").string()});
  EXPECT_FALSE(git_remote_branch_exists_live(repo.path(), "gone", "main")) << "an unreachable remote is an error";
  // The unreachable "gone" is still configured, yet the search succeeds with no match instead of
  // failing.
  EXPECT_EQ(*git_find_remote_for_branch_live(repo.path(), "nowhere"), std::nullopt);
  EXPECT_EQ(*git_list_remotes(repo.path()), (std::vector<std::string>{"gone", "origin"}));

  // Were the option to reach git as --upload-pack, its touch command could create this file, so
  // its absence shows that nothing ran.
  auto marker = repo.path() / "ran";
  auto option = "--upload-pack=touch " + marker.string();
  auto refused = git_remote_branch_exists_live(repo.path(), option, "main");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid remote name: " + option);
  EXPECT_FALSE(git_branch_exists(repo.path(), "--all"));
  EXPECT_FALSE(unique_branch_name_live(repo.path(), "-d"));
  EXPECT_FALSE(fs::exists(marker));

  repo.must_git({"branch", "x"});
  repo.must_git({"branch", "x-2"});
  // "x" and "x-2" are taken, so the first free name is "x-3"; a free name such as "fresh" is not
  // suffixed.
  auto unique = unique_branch_name_live(repo.path(), "x");
  ASSERT_TRUE(unique) << unique.error();
  EXPECT_EQ(unique->name, "x-3");
  EXPECT_TRUE(unique->suffixed);
  EXPECT_FALSE(unique_branch_name_live(repo.path(), "fresh")->suffixed);
}

}  // namespace
}  // namespace tolvex::workspaces::git_core
