/*
 * Checks how a Codex home folder is chosen, from a single setting's text up to the answer for a
 * whole workspace. The tests of settings and variables build a FixedHome first and then put their
 * own overrides on top, so the order of those two steps matters. The workspace tests use real
 * folders under a TempHome and compare the answer with its .codex folder, which stands for the
 * global home.
 */
#include "codex/home.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/log.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::codex::home {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Paths compare element by element, so "/a//b" and "/a/b" are equal as paths. Comparing the native
// text makes a doubled separator in a result show up as a failure.
std::optional<std::string> text_of(const std::optional<fs::path>& p) {
  return p ? std::optional(p->native()) : std::nullopt;
}

// HOME=/Users/u and nothing else that a setting could name.
struct FixedHome {
  // Built before the constructor body runs, so the overrides below are made within its lifetime.
  env::ScopedOverrides saved;
  FixedHome() {
    // UNDEFINED is masked in both cases because a lookup also tries other spellings of a name.
    // Either one being set on the machine would break the "$UNDEFINED/x" row.
    env::apply_overrides({{"HOME", "/Users/u"}, {"USERPROFILE", std::nullopt}, {"CODEX_HOME", std::nullopt},
                          {"UNDEFINED", std::nullopt}, {"undefined", std::nullopt}});
  }
};

TEST(CodexHome, ExpansionTable) {
  FixedHome fixed;
  // Only a marker at the start of the trimmed setting is expanded, so "a$HOME" and "/abs/$HOME/x"
  // stay as they are. A name ends at the first character that cannot belong to it, and the rest is
  // joined as a path: "$HOME-x" gives "/Users/u" and "-x", hence "/Users/u/-x". Unclosed, empty or
  // unknown names leave the text as typed.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"~", "/Users/u"},
      {" ~/work/codex ", "/Users/u/work/codex"},
      {"~//tmp/x", "/tmp/x"},
      {"~bob/x", "~bob/x"},
      {"~\\x", "~\\x"},
      {"$HOME/.codex-alt", "/Users/u/.codex-alt"},
      {"${HOME}/x", "/Users/u/x"},
      {"%HOME%\\x", "/Users/u/x"},
      {"%HOME%", "/Users/u"},
      {"$home/x", "/Users/u/x"},
      {"$UNDEFINED/x", "$UNDEFINED/x"},
      {"${HOME", "${HOME"},
      {"${}/x", "${}/x"},
      {"%%/x", "%%/x"},
      {"%HOME", "%HOME"},
      {"$", "$"},
      {"$-x", "$-x"},
      {"$HOME-x", "/Users/u/-x"},
      {"relative/dir", "relative/dir"},
      {"/abs/$HOME/x", "/abs/$HOME/x"},
      {"a$HOME", "a$HOME"},
  };
  for (const auto& [setting, expected] : cases)
    EXPECT_EQ(text_of(normalize_codex_home(setting)), expected) << "[" << setting << "]";
}

TEST(CodexHome, VariableNamesAndValues) {
  FixedHome fixed;
  // Each name is set in one spelling and masked in the others, so a hit proves which form was
  // tried: "xy" can only come from XY, and "LowOnly" only from lowonly.
  env::apply_overrides({{"MY_DIR", "  "}, {"MY_DIR_UP", std::nullopt}, {"XY", " /opt/xy "}, {"xy", std::nullopt},
                        {"lowonly", "/low"}, {"LOWONLY", std::nullopt}, {"LowOnly", std::nullopt},
                        {"Mixed", std::nullopt}, {"MIXED", std::nullopt}, {"mixed", "/mixed"}});
  EXPECT_EQ(resolve_env_var("xy"), " /opt/xy ");  // upper case form, untrimmed
  // The raw value keeps its spaces, but expansion trims it before joining.
  EXPECT_EQ(text_of(normalize_codex_home("$xy/a")), "/opt/xy/a");
  EXPECT_EQ(resolve_env_var("LowOnly"), "/low");
  EXPECT_EQ(resolve_env_var("Mixed"), "/mixed");
  EXPECT_EQ(resolve_env_var("MY_DIR"), std::nullopt) << "a blank value counts as unset";
  EXPECT_EQ(text_of(normalize_codex_home("${MY_DIR}/a")), "${MY_DIR}/a");
  // Leading separators of both kinds are stripped from the second part. Appending an absolute path
  // to an fs::path would otherwise replace the base.
  EXPECT_EQ(join_env_path(" /base ", "//\\\\x/y"), fs::path("/base/x/y"));
  EXPECT_EQ(join_env_path("/base", "///"), fs::path("/base"));

  // A blank HOME counts as unset, so USERPROFILE takes over for the home itself, for "~" and for
  // the default Codex home.
  env::set_override("HOME", "   ");
  env::set_override("USERPROFILE", "/profile");
  EXPECT_EQ(resolve_home_dir(), "/profile");
  EXPECT_EQ(text_of(normalize_codex_home("~/x")), "/profile/x");
  EXPECT_EQ(text_of(resolve_default_codex_home()), "/profile/.codex");
}

TEST(CodexHome, GlobalHome) {
  FixedHome fixed;
  EXPECT_EQ(text_of(resolve_default_codex_home()), "/Users/u/.codex");
  env::set_override("CODEX_HOME", "  ");
  EXPECT_EQ(text_of(resolve_default_codex_home()), "/Users/u/.codex");
  // A relative value is returned as it stands and is not made absolute.
  env::set_override("CODEX_HOME", "rel/codex");
  EXPECT_EQ(text_of(resolve_default_codex_home()), "rel/codex");
  env::set_override("CODEX_HOME", "$HOME/.alt");
  EXPECT_EQ(text_of(resolve_default_codex_home()), "/Users/u/.alt");
  // The byte 0xff cannot occur in UTF-8, and such a value is passed over in favour of HOME.
  env::set_override("CODEX_HOME", std::string("/bad\xff"));
  EXPECT_EQ(text_of(resolve_default_codex_home()), "/Users/u/.codex");
  env::remove_override("CODEX_HOME");
  env::remove_override("HOME");
  EXPECT_EQ(resolve_default_codex_home(), std::nullopt);
  // With no home to build on, the workspace gets no answer either; its own path is not used
  // instead.
  types::WorkspaceEntry bare{.id = "w", .name = "w", .path = "/nowhere"};
  EXPECT_EQ(resolve_workspace_codex_home(bare), std::nullopt);
}

types::WorkspaceEntry entry(const fs::path& path, std::optional<std::string> codex_home = std::nullopt,
                            types::WorkspaceKind kind = types::WorkspaceKind::Main) {
  types::WorkspaceEntry e{.id = path.filename().native(), .name = "w", .path = path.native(), .kind = kind};
  e.settings.codex_home = std::move(codex_home);
  return e;
}

TEST(CodexHome, WorkspaceRules) {
  TempHome home;
  const auto global = home.home() / ".codex";
  const auto parent_dir = home.root() / "repo";
  const auto tree_dir = home.root() / "tree";
  fs::create_directories(parent_dir);
  fs::create_directories(tree_dir);
  using types::WorkspaceKind;

  // A relative setting is resolved against the folder of the workspace that holds it. The
  // worktree's blank setting counts as none, so it inherits the parent's, which still points into
  // parent_dir and not into tree_dir.
  auto parent = entry(parent_dir, "codex-home");
  auto tree = entry(tree_dir, "  ", WorkspaceKind::Worktree);
  EXPECT_EQ(resolve_workspace_codex_home(tree, &parent), parent_dir / "codex-home");
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree_dir, "mine", WorkspaceKind::Worktree), &parent),
            tree_dir / "mine");
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree_dir, "/abs/home"), &parent), fs::path("/abs/home"));
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree_dir, "~/h")), home.home() / "h");
  // A main workspace never inherits, even when handed a parent.
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree_dir), &parent), global);
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree_dir, std::nullopt, WorkspaceKind::Worktree)), global);
}

TEST(CodexHome, ARepositoryFolderIsUsedOnlyWhenTheSettingsNameIt) {
  TempHome home;
  const auto global = home.home() / ".codex";
  const auto repo = home.root() / "repo";
  const auto tree = home.root() / "tree";
  fs::create_directories(repo / ".tovarine");
  fs::create_directories(tree / ".tovarine");
  using types::WorkspaceKind;

  log::CaptureLog log;
  EXPECT_EQ(resolve_workspace_codex_home(entry(repo)), global);
  EXPECT_TRUE(log.contains((repo / ".tovarine").native()));
  auto parent = entry(repo);
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree, std::nullopt, WorkspaceKind::Worktree), &parent), global);

  EXPECT_EQ(resolve_workspace_codex_home(entry(repo, ".tovarine")), repo / ".tovarine");
  auto named_parent = entry(repo, ".tovarine");
  EXPECT_EQ(resolve_workspace_codex_home(entry(tree, std::nullopt, WorkspaceKind::Worktree), &named_parent),
            repo / ".tovarine");

  // A file of that name is no folder and is not even mentioned.
  const auto plain = home.root() / "plain";
  home.write("plain/.tovarine", "x");
  // A fresh capture is needed because the first one already holds a mention of the repo's folder.
  log::CaptureLog quiet;
  EXPECT_EQ(resolve_workspace_codex_home(entry(plain)), global);
  EXPECT_FALSE(quiet.contains(".tovarine"));
}

}  // namespace
}  // namespace tolvex::codex::home
