/*
 * Checks that the git search path is PATH followed by a fixed list of folders, and that the binary
 * lookup goes through PATH in order, past entries it can't use. Both tests set PATH through env
 * overrides.
 */
#include "utils/git_path.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::utils {
namespace {
namespace fs = std::filesystem;

TEST(GitPath, EnvPath) {
  env::ScopedOverrides saved;
  env::remove_override("PATH");
  EXPECT_EQ(git_env_path(), "/usr/bin:/bin:/usr/local/bin:/opt/homebrew/bin:/opt/local/bin:/run/current-system/sw/bin");
  env::set_override("PATH", "/usr/bin/:/custom");
  // The fixed folders follow without /usr/bin, which counts as present although PATH spells it
  // with a trailing slash.
  EXPECT_EQ(git_env_path(), "/usr/bin/:/custom:/bin:/usr/local/bin:/opt/homebrew/bin:/opt/local/bin:/run/current-system/sw/bin");
  EXPECT_EQ(normalize_git_path("a\\b\\c"), "a/b/c");
  EXPECT_EQ(normalize_git_path(""), "");
}

TEST(GitPath, BinaryLookupSkipsFoldersAndRelativeEntries) {
  env::ScopedOverrides saved;
  testing::TempDir dir;
  fs::create_directories(dir / "a" / "git");  // a folder named git
  testing::write_file(dir / "b" / "git", "#!/bin/sh\n");
  ::chmod((dir / "b" / "git").c_str(), 0755);
  testing::write_file(dir / "rel" / "git", "#!/bin/sh\n");
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  env::set_override("PATH", "rel:" + (dir / "a").string() + ":" + (dir / "b").string());
  auto found = resolve_git_binary();
  // Goes back before the ASSERT, which would leave the test at once and keep the process in the
  // temporary folder.
  fs::current_path(old);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, dir / "b" / "git");
  EXPECT_EQ(async_command(*found).argv, std::vector<std::string>{(dir / "b" / "git").string()});
}

}  // namespace
}  // namespace tolvex::utils
