/*
 * Table tests for the two layers of ignore matching: single glob patterns against a text, then a
 * whole ignore file against paths. The second table depends on line parsing as well as on globs,
 * so a failure there alone points at parsing, anchoring or rule order.
 */
#include <gtest/gtest.h>

#include "ignore_walk/gitignore.h"

namespace tolvex::ignore_walk {
namespace {

TEST(Wildmatch, FollowsGitGlobRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.txt", "a.txt", true},          {"*.txt", "dir/a.txt", false},
      {"a?c", "abc", true},              {"a?c", "a/c", false},
      {"**/cache", "cache", true},       {"**/cache", "x/y/cache", true},
      {"a/**/z", "a/z", true},           {"a/**/z", "a/b/c/z", true},
      {"a/**/z", "ab/z", false},         {"docs/**", "docs/a/b", true},
      {"docs/**", "docs", false},        {"a**b", "a/b", false},
      {"a**b", "axxb", true},            {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},          {"[^a-c]x", "dx", true},
      {"[]]x", "]x", true},              {"[[:digit:]]x", "7x", true},
      {"[[:bogus:]]x", "7x", false},     {"[a/]x", "/x", false},
      {"\\*x", "*x", true},              {"\\*x", "ax", false},
      {"[ab", "a", false},               {"*", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wildmatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(IgnoreRules, ParsesLinesAsGitDoes) {
  auto rules = IgnoreRules::parse(
      "\xEF\xBB\xBF# comment\n"
      "\\#hash\n"
      "trail\\ \n"
      "spaces   \n"
      "*.log\n"
      "!keep.log\n"
      "out/\n"
      "/top.txt\n"
      "src/gen\n"
      "crlf.txt\r\n");
  struct Case {
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
  };
  // The last matching rule wins, so "a/keep.log" is whitelisted after "*.log". A slash at the
  // start or inside anchors a rule: "src/gen" leaves "a/src/gen" alone. "out/" takes folders only.
  const Case cases[] = {
      {"#hash", false, IgnoreMatch::Ignored},     {"# comment", false, IgnoreMatch::None},
      {"trail ", false, IgnoreMatch::Ignored},    {"spaces", false, IgnoreMatch::Ignored},
      {"a/b.log", false, IgnoreMatch::Ignored},   {"a/keep.log", false, IgnoreMatch::Whitelisted},
      {"x/out", true, IgnoreMatch::Ignored},      {"x/out", false, IgnoreMatch::None},
      {"top.txt", false, IgnoreMatch::Ignored},   {"a/top.txt", false, IgnoreMatch::None},
      {"src/gen", false, IgnoreMatch::Ignored},   {"a/src/gen", false, IgnoreMatch::None},
      {"crlf.txt", false, IgnoreMatch::Ignored},
  };
  for (const auto& c : cases) {
    std::string_view path(c.path);
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    EXPECT_EQ(rules.match(path, name, c.is_dir), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace tolvex::ignore_walk
