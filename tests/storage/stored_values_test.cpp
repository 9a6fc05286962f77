/*
 * Pins down which stored settings values are accepted and the exact error text for a refused one.
 * The first test feeds single program values to check_program_setting; the second puts a NUL into
 * one field at a time and passes the whole struct to check_app_settings_values or
 * check_workspace_settings_values. Both compare complete messages, so rewording an error in the
 * checks means changing the text here too.
 */
#include "storage/stored_values.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvex::storage {
namespace {

// The length argument is needed: built from "\0" alone, the string would end at the first NUL and
// be empty.
const std::string kNul("\0", 1);

TEST(StoredValues, AProgramIsAnAbsolutePathOrANameLookedUpOnPath) {
  const std::string relative = "claudeBin must be an absolute path or a program name found on PATH";
  const std::string nul = "claudeBin must not contain a NUL character";
  struct Case {
    std::optional<std::string> value;
    std::string error;  // empty: accepted
  };
  // Blank values pass like an unset one, and spaces around an absolute path do not make it
  // relative. The last two rows are an absolute path and a bare name, so only the NUL rule can
  // refuse them.
  for (const auto& c : std::vector<Case>{{std::nullopt, ""},
                                         {"", ""},
                                         {"   ", ""},
                                         {"claude", ""},
                                         {"/usr/local/bin/claude", ""},
                                         {"  /usr/local/bin/claude ", ""},
                                         {"rel/claude", relative},
                                         {"./claude", relative},
                                         {"../bin/claude", relative},
                                         {"~/bin/claude", relative},
                                         {"bin\\claude", relative},
                                         {"/usr/bin/claude" + kNul + "--x", nul},
                                         {"claude" + kNul, nul}}) {
    auto checked = check_program_setting("claudeBin", c.value);
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the expectation fails, so error() is read
      // only when there is one.
      EXPECT_TRUE(checked) << c.value.value_or("(none)") << ": " << checked.error();
    } else {
      // ASSERT rather than EXPECT, since reading error() below needs a failed result.
      ASSERT_FALSE(checked) << c.value.value_or("(none)");
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(StoredValues, EveryStoredPathProgramAndScriptIsChecked) {
  using types::AppSettings;
  using types::WorkspaceSettings;
  const std::string bad = "x" + kNul + "y";
  EXPECT_TRUE(check_app_settings_values(AppSettings{}));
  EXPECT_TRUE(check_workspace_settings_values(WorkspaceSettings{}));
  // Each name is the start of the expected message, so it must be spelled as the check spells it.
  // The list puts its bad entry second, which a check of the first entry alone would miss.
  std::vector<std::pair<std::string, std::function<void(AppSettings&)>>> app = {
      {"codexBin", [&](AppSettings& s) { s.codex_bin = bad; }},
      {"claudeBin", [&](AppSettings& s) { s.claude_bin = bad; }},
      {"terminalShellPath", [&](AppSettings& s) { s.terminal_shell_path = bad; }},
      {"codexArgs", [&](AppSettings& s) { s.codex_args = bad; }},
      {"notificationSoundCustomPath", [&](AppSettings& s) { s.notification_sound_custom_path = bad; }},
      {"customSkillDirectories", [&](AppSettings& s) { s.custom_skill_directories = {"/ok", bad}; }},
  };
  for (const auto& [field, set] : app) {
    // Fresh defaults each round, or the bad value of an earlier field could be the one reported.
    AppSettings s;
    set(s);
    auto checked = check_app_settings_values(s);
    ASSERT_FALSE(checked) << field;
    EXPECT_EQ(checked.error(), field + " must not contain a NUL character");
  }
  std::vector<std::pair<std::string, std::function<void(WorkspaceSettings&)>>> workspace = {
      {"gitRoot", [&](WorkspaceSettings& s) { s.git_root = bad; }},
      {"codexHome", [&](WorkspaceSettings& s) { s.codex_home = bad; }},
      {"codexArgs", [&](WorkspaceSettings& s) { s.codex_args = bad; }},
      {"launchScript", [&](WorkspaceSettings& s) { s.launch_script = bad; }},
      {"launchScripts",
       [&](WorkspaceSettings& s) { s.launch_scripts = {{.id = "a", .script = bad, .icon = "play", .label = {}}}; }},
      {"worktreeSetupScript", [&](WorkspaceSettings& s) { s.worktree_setup_script = bad; }},
  };
  for (const auto& [field, set] : workspace) {
    WorkspaceSettings s;
    set(s);
    auto checked = check_workspace_settings_values(s);
    ASSERT_FALSE(checked) << field;
    EXPECT_EQ(checked.error(), field + " must not contain a NUL character");
  }
  // Relative paths of a workspace are its own (a Git root inside it).
  WorkspaceSettings relative;
  relative.git_root = "sub/dir";
  relative.codex_home = "codex-home";
  EXPECT_TRUE(check_workspace_settings_values(relative));
}

}  // namespace
}  // namespace tolvex::storage
