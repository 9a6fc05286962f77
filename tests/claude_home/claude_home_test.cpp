/*
 * Checks how the home folder is chosen at start-up, how it changes with the active account, and
 * how paths and the commands folder are resolved. The choice lives in two places, the
 * active-account file and the CLAUDE_HOME setting of the process, so tests that read it set up a
 * temporary home first.
 */
#include "claude_home/claude_home.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::claude_home {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(ClaudeHome, StartUpSelection) {
  TempHome home;
  fs::path base = home.home() / ".vantiro-code";
  struct Case {
    std::optional<std::string> file;
    fs::path expected;
  };
  // Outer white space in the file is trimmed. A name with a dot or a slash, or one longer than 64
  // characters, is ignored and the base folder is used, as when there is no file.
  std::vector<Case> cases = {
      {std::nullopt, base},
      {"  work_1 \n", base / "accounts" / "work_1"},
      {"a.b", base},
      {"a/b", base},
      {std::string(65, 'x'), base},
      {std::string(64, 'x'), base / "accounts" / std::string(64, 'x')},
  };
  for (const auto& c : cases) {
    env::ScopedOverrides saved;
    // CLAUDE_HOME has to be absent for the file to be read: a value already set is kept, even an
    // empty one, as the next test shows.
    env::remove_override("CLAUDE_HOME");
    // Clears the file of the previous row; removing a file that does not exist is no error.
    fs::remove(base / "active-account");
    if (c.file) write_file(base / "active-account", *c.file);
    init_vantiro_claude_home();
    EXPECT_EQ(env::get("CLAUDE_HOME"), c.expected.string()) << c.file.value_or("(none)");
    EXPECT_EQ(env::get("CLAUDE_CONFIG_DIR"), c.expected.string());
    EXPECT_TRUE(fs::is_directory(c.expected / "projects"));
  }
}

TEST(ClaudeHome, EmptyClaudeHomeIsLeftAloneButUnusable) {
  TempHome home;
  env::set_override("CLAUDE_HOME", "");
  init_vantiro_claude_home();
  EXPECT_EQ(env::get("CLAUDE_HOME"), "");
  EXPECT_FALSE(env::get("CLAUDE_CONFIG_DIR"));
  // An empty value gives no usable folder, so the answer is .claude in the home, not the program's
  // own base folder.
  EXPECT_EQ(resolve_effective_claude_home(), home.home() / ".claude");
  EXPECT_EQ(resolve_effective_claude_home(ClaudeHomeOverride{"~/custom"}), home.home() / "custom");
}

TEST(ClaudeHome, NormalizeHomePath) {
  TempHome home;
  EXPECT_EQ(normalize_home_path("~/x"), home.home() / "x");
  EXPECT_EQ(normalize_home_path("%USERPROFILE%\\x"), home.home() / "x");
  EXPECT_EQ(normalize_home_path("${HOME}"), home.home());
  EXPECT_EQ(normalize_home_path("  /abs path  "), fs::path("/abs path"));
  // A variable name matches only as a whole, so $HOMEX is not read as $HOME followed by X.
  EXPECT_EQ(normalize_home_path("$HOMEX"), fs::path("$HOMEX"));
  EXPECT_EQ(normalize_home_path("   "), std::nullopt);
}

TEST(ClaudeHome, SwitchingAccounts) {
  TempHome home;
  fs::path base = home.home() / ".vantiro-code";
  write_file(base / "projects" / "p.jsonl", "t");
  write_file(base / "settings.json", "{}");
  write_file(base / "active-account", "");

  // true means the account changed. The first switch moves what was in the base folder into the
  // account's folder, so settings.json is gone from its old place.
  EXPECT_EQ(set_active_vantiro_account("work").value(), true);
  fs::path work = base / "accounts" / "work";
  EXPECT_EQ(read_file(work / "projects" / "p.jsonl"), "t");
  EXPECT_TRUE(fs::exists(work / "settings.json"));
  EXPECT_FALSE(fs::exists(base / "settings.json"));
  EXPECT_EQ(read_file(base / "active-account"), "work");
  EXPECT_EQ(env::get("CLAUDE_HOME"), work.string());
  // Choosing the account that is already active reports false.
  EXPECT_EQ(set_active_vantiro_account("work").value(), false);

  // Written after the first move, this file must stay in the base folder when a second account is
  // chosen.
  write_file(base / "later.txt", "stays");
  EXPECT_EQ(set_active_vantiro_account("home2").value(), true);
  EXPECT_TRUE(fs::exists(base / "later.txt"));

  EXPECT_FALSE(set_active_vantiro_account("../evil"));
  // The invalid name is refused before anything is written, so the earlier choice stands.
  EXPECT_EQ(read_file(base / "active-account"), "home2");

  // No account means going back to the base folder, and the file is removed instead of being left
  // empty.
  EXPECT_EQ(set_active_vantiro_account(std::nullopt).value(), true);
  EXPECT_FALSE(fs::exists(base / "active-account"));
  EXPECT_EQ(env::get("CLAUDE_HOME"), base.string());
}

TEST(ClaudeHome, CommandsFolder) {
  testing::TempDir dir;
  EXPECT_FALSE(commands_dir_from_home(dir.path()));
  fs::create_directories(dir / "Commands");
  EXPECT_EQ(commands_dir_from_home(dir.path()), dir / "Commands");
  // Needs a file system that tells upper from lower case, where both folders can exist side by
  // side; the lower-case one then wins.
  fs::create_directories(dir / "commands");
  EXPECT_EQ(commands_dir_from_home(dir.path()), dir / "commands");
}

}  // namespace
}  // namespace tolvex::claude_home
