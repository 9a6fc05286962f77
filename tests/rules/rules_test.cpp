/*
 * Checks how an allow rule for a command prefix is appended to a rules file. The words are
 * compared with the rules already in the file, and a new block is written only if none of them
 * matches. A lock file beside the rules file guards the change and must be gone afterwards. The
 * cases work on real files in a temporary folder and compare whole contents, so a refused or
 * repeated rule must leave every byte as it was.
 */
#include "rules/rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvex::rules {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The exact bytes a new rule takes up, with four spaces of indent, trailing commas and a final
// newline.
const std::string kGitStatusBlock =
    "prefix_rule(\n"
    "    pattern = [\"git\", \"status\"],\n"
    "    decision = \"allow\",\n"
    ")\n";

TEST(PrefixRule, NewFileHoldsExactlyTheBlockAndRepeatsChangeNothing) {
  TempDir dir;
  fs::path file = dir / "codex" / "rules" / "default.rules";
  // Neither codex nor rules exists yet, so the call has to create the folders too.
  ASSERT_TRUE(append_prefix_rule(file, {"git", "status"}));
  EXPECT_EQ(read_file(file), kGitStatusBlock);
  ASSERT_TRUE(append_prefix_rule(file, {"git", "status"}));
  EXPECT_EQ(read_file(file), kGitStatusBlock);
  // The lock takes the name of the rules file with another extension and does not outlive the
  // call.
  EXPECT_FALSE(fs::exists(dir / "codex" / "rules" / "default.lock"));
  EXPECT_EQ(append_prefix_rule(file, {}).error(), "empty command pattern");
}

TEST(PrefixRule, DuplicateDetection) {
  struct Case {
    std::string name, existing;
    std::vector<std::string> words;
    bool appended;
  };
  // A rule is a duplicate when its decoded words and its decision both match, whatever its quotes,
  // spacing or trailing commas. A rule written on one line is not recognised, so the same rule is
  // appended once more.
  std::vector<Case> cases = {
      {"compact list, single-quoted allow",
       "prefix_rule(\n  pattern = [\"git\",\"status\"],\n  decision = 'allow',\n)\n", {"git", "status"}, false},
      {"single-quoted words", "prefix_rule(\npattern = ['git', 'status',],\ndecision = \"allow\"\n)\n", {"git", "status"}, false},
      {"other decision", "prefix_rule(\n    pattern = [\"git\", \"status\"],\n    decision = \"forbidden\",\n)\n",
       {"git", "status"}, true},
      {"one-line rule is not recognised", "prefix_rule(pattern = [\"git\", \"status\"], decision = \"allow\")\n",
       {"git", "status"}, true},
      {"white space inside a word matters", "prefix_rule(\n    pattern = [\"npmrun\"],\n    decision = \"allow\",\n)\n",
       {"npm run"}, true},
      {"escaped quotes compare as the word", "prefix_rule(\n    pattern = [\"say \\\"hi\\\"\"],\n    decision = \"allow\",\n)\n",
       {"say \"hi\""}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path file = dir / "default.rules";
    write_file(file, c.existing);
    ASSERT_TRUE(append_prefix_rule(file, c.words)) << c.name;
    // Whether something was appended is judged by the file alone, since the call succeeds in both
    // cases.
    EXPECT_EQ(read_file(file) != c.existing, c.appended) << c.name << "\n" << read_file(file);
  }
}

TEST(PrefixRule, SeparatorEscapesAndRefusals) {
  TempDir dir;
  fs::path file = dir / "default.rules";
  // The text has no newline at its end, so one is added to close the line and a second to leave a
  // blank line before the block.
  write_file(file, "abc");
  ASSERT_TRUE(append_prefix_rule(file, {"echo", "a\"b\\c"}));
  EXPECT_EQ(read_file(file),
            "abc\n\nprefix_rule(\n    pattern = [\"echo\", \"a\\\"b\\\\c\"],\n    decision = \"allow\",\n)\n");
  std::string before = read_file(file);
  // Words holding a newline or a tab are refused before anything is written, while quotes and
  // backslashes are merely escaped.
  EXPECT_FALSE(append_prefix_rule(file, {"echo", "x\n)\nprefix_rule("}));
  EXPECT_FALSE(append_prefix_rule(file, {"tab\there"}));
  EXPECT_EQ(read_file(file), before);
}

TEST(PrefixRule, LockFiles) {
  // Shortens the wait for the lock, which the first attempt below uses up in full.
  core::ScopedTimeoutOverride quick("rules.lock_wait", std::chrono::milliseconds(200));
  TempDir dir;
  fs::path file = dir / "default.rules";
  auto age = [](const fs::path& p, int seconds) {
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - seconds;
    // Sets the access and the modification time alike, so the lock looks as old as asked without
    // any waiting.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  };
  write_file(dir / "default.lock", "");
  // A lock 10 s old is respected and the call gives up; one 31 s old is treated as left behind,
  // and the call goes ahead and removes it.
  age(dir / "default.lock", 10);
  EXPECT_EQ(append_prefix_rule(file, {"ls"}).error(), "timed out waiting for rules file lock");
  EXPECT_FALSE(fs::exists(file));
  age(dir / "default.lock", 31);
  ASSERT_TRUE(append_prefix_rule(file, {"ls"}));
  EXPECT_FALSE(fs::exists(dir / "default.lock"));
}

TEST(PatternList, Parse) {
  EXPECT_EQ(parse_pattern_list("[\"a\", 'b',]"), (std::vector<std::string>{"a", "b"}));
  // An empty list is a valid result, different from the empty optional that an unquoted word or a
  // missing comma gives.
  EXPECT_EQ(parse_pattern_list("[]"), std::vector<std::string>{});
  EXPECT_EQ(parse_pattern_list("[\"a\\nb\"]"), (std::vector<std::string>{"a\nb"}));
  EXPECT_FALSE(parse_pattern_list("[a]"));
  EXPECT_FALSE(parse_pattern_list("[\"a\" \"b\"]"));
}

}  // namespace
}  // namespace tolvex::rules
