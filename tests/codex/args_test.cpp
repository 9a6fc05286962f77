/*
 * Checks how a Codex argument string is split into words, quoted back into text, adjusted for the
 * unified exec setting and chosen from several levels of settings. Splitting and quoting are held
 * to be inverses, first by fixed examples and then by random words. The override step relies on
 * both: it drops earlier settings of the same feature and puts one of its own at the end. The last
 * test covers which level supplies the text before that step is applied. Nothing here touches
 * files or starts a process.
 */
#include "codex/args.h"

#include <random>

#include <gtest/gtest.h>

#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::codex::args {
namespace {

using Words = std::vector<std::string>;

TEST(CodexArgs, Splitting) {
  // Empty quoted words vanish instead of becoming empty arguments. Inside double quotes a
  // backslash escapes $, a quote, a backtick or itself, and stays in the text before other
  // characters, so \z keeps both. A # opens a comment, up to the end of the line, just at the
  // start of a word: a#b is one word. A carriage return does not separate words, and a lone
  // backslash at the end stands for itself.
  const std::pair<std::optional<std::string>, Words> cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"   ", {}},
      {"'' \"\"", {}},
      {"--foo \"a b\" 'c d' e\\ f", {"--foo", "a b", "c d", "e f"}},
      {"\"x\\$y\\z\"", {"x$y\\z"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\\"b\\\\c\\`d\"", {"a\"b\\c`d"}},
      {"--a # --b --c", {"--a"}},
      {"--a #x\n--b", {"--a", "--b"}},
      {"a#b", {"a#b"}},
      {"x\\", {"x\\"}},
      {"\\", {"\\"}},
      {"a\\\nb", {"ab"}},
      {"a\rb\tc\nd", {"a\rb", "c", "d"}},
      {"  --model  o3 ", {"--model", "o3"}},
      {"--x=\"1 2\"'3'", {"--x=1 23"}},
      {"\u00e9t\u00e9 \"\u00fc\"", {"\u00e9t\u00e9", "\u00fc"}},
  };
  for (const auto& [text, words] : cases) {
    auto got = parse_codex_args(text);
    ASSERT_TRUE(got) << text.value_or("<none>") << ": " << got.error();
    EXPECT_EQ(*got, words) << text.value_or("<none>");
  }
  // In the third text the input ends right after a backslash inside double quotes; the quote is
  // still open, so it fails like the others.
  for (const char* bad : {"--foo \"open", "'x", "\"x\\"}) {
    EXPECT_EQ(parse_codex_args(std::string(bad)),
              std::unexpected(std::string("Invalid Codex args: missing closing quote")))
        << bad;
  }
}

TEST(CodexArgs, Quoting) {
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds the quote
  // in double quotes and opens again. Characters outside the plain set, such as a comma or é, are
  // enough to get a word quoted.
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"Az09+-./:=_", "Az09+-./:=_"},
      {"a b", "'a b'"},
      {"it's", "'it'\"'\"'s'"},
      {"\u00e9", "'\u00e9'"},
      {"a,b", "'a,b'"},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(shell_escape_arg(arg), quoted) << arg;
  EXPECT_EQ(join_shell_args({"--model", "a b"}), "--model 'a b'");
}

TEST(CodexArgs, JoinThenSplitGivesTheSameWords) {
  // Strings rather than chars, since é takes two bytes. The rest is mostly characters with a
  // meaning to the splitter or to a shell.
  const std::vector<std::string> alphabet = {"a", "b", " ", "-", "_", "'", "\"", "\\", "$", "`", "#", "\n",
                                             "\t", "\r", "=", ".", ",", "{", "*", "~", "%", "\u00e9"};
  // The fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    Words words(1 + rng() % 5);
    for (auto& w : words) {
      // Each word gets at least one piece, because an empty word is quoted as '' and the splitter
      // drops it, so it could not survive the round trip.
      int n = 1 + rng() % 8;
      for (int i = 0; i < n; ++i) w += alphabet[rng() % alphabet.size()];
    }
    auto got = parse_codex_args(join_shell_args(words));
    ASSERT_TRUE(got) << join_shell_args(words);
    EXPECT_EQ(*got, words) << join_shell_args(words);
  }
}

TEST(CodexArgs, UnifiedExecOverride) {
  struct Case {
    std::string text;
    std::optional<bool> value;
    std::optional<std::string> expected;
  };
  // A matching -c or --config goes together with its value, whatever that value is, and the new
  // setting comes last. The joined form -cfeatures... is not recognised and stays, as does a -c
  // without a matching value. Text with an open quote cannot be split, so it is merely trimmed and
  // gets no override. Without a value the text is trimmed but not quoted anew, and blank text
  // gives no arguments at all.
  const Case cases[] = {
      {"--foo -c features.unified_exec=false --bar", true, "--foo --bar -c features.unified_exec=true"},
      {"--config=features.unified_exec=true -c model=o3", false, "-c model=o3 -c features.unified_exec=false"},
      {"-c 'features.unified_exec = true'", true, "-c features.unified_exec=true"},
      {"--config features.unified_exec", true, "-c features.unified_exec=true"},
      {"--foo -c", true, "--foo -c -c features.unified_exec=true"},
      {"-c -c features.unified_exec=1", false, "-c -c features.unified_exec=false"},
      {"-cfeatures.unified_exec=1", true, "-cfeatures.unified_exec=1 -c features.unified_exec=true"},
      {"--model \"a b\"", true, "--model 'a b' -c features.unified_exec=true"},
      {" --foo \"open ", true, "--foo \"open"},
      {"  --foo  ", std::nullopt, "--foo"},
      {"--model \"a b\"", std::nullopt, "--model \"a b\""},
      {"", true, std::nullopt},
      {"   ", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_codex_args_with_runtime_overrides(c.text, c.value), c.expected) << c.text;
}

TEST(CodexArgs, WorkspaceResolution) {
  types::AppSettings settings;
  settings.codex_args = "--global";
  types::WorkspaceEntry parent{.id = "p", .name = "p", .path = "/p"};
  parent.settings.codex_args = "--parent";
  types::WorkspaceEntry tree{.id = "t", .name = "t", .path = "/t", .kind = types::WorkspaceKind::Worktree,
                             .parent_id = "p"};
  // Blank counts as not set, so the worktree falls back to its parent's arguments, ahead of the
  // global ones.
  tree.settings.codex_args = "  ";
  EXPECT_EQ(resolve_workspace_codex_args(tree, &parent, &settings), "--parent");
  tree.settings.codex_args = "--own";
  EXPECT_EQ(resolve_workspace_codex_args(tree, &parent, &settings), "--own");

  // The kind is left at its default here. Although parent_id and the parent are given, the
  // parent's arguments are skipped and the global ones apply.
  types::WorkspaceEntry main{.id = "m", .name = "m", .path = "/m", .parent_id = "p"};
  main.settings.codex_args = "";
  EXPECT_EQ(resolve_workspace_codex_args(main, &parent, &settings), "--global");
  settings.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::ForceDisabled;
  EXPECT_EQ(resolve_workspace_codex_args(main, &parent, &settings), "--global -c features.unified_exec=false");

  // The policy adjusts arguments that exist but does not create any: with nothing set at any level
  // the result stays empty, even under ForceEnabled.
  settings.codex_args.reset();
  settings.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::ForceEnabled;
  EXPECT_EQ(resolve_workspace_codex_args(main, &parent, &settings), std::nullopt);
  // Parent and settings may both be null.
  EXPECT_EQ(resolve_workspace_codex_args(main, nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace tolvex::codex::args
