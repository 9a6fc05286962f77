/*
 * Checks the editor of the unified_exec setting in config.toml, and the reader of its top-level
 * model. The text functions come first, as plain string in and string out, compared byte for byte
 * so that comments, blank lines and line ends outside the edited line are seen to survive. The
 * file functions are then run under a temporary home, where write, inspect and clear must agree on
 * the same path. Model reading comes last, including how the Codex home is found when none is
 * given.
 */
#include "codex/config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvex::codex::config {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(UnifiedExecEdit, SetTable) {
  struct Case {
    std::string name, before;
    bool enabled;
    std::string after;
  };
  // A blank line at the table's end belongs to it, so the new key lands right above [other]. A
  // replaced line loses its comment. When features is written with dotted keys at the top, a
  // [features] header would define the table twice, which TOML forbids, so the new key is dotted
  // too; it must stand before [x], or it would become a member of x.
  std::vector<Case> cases = {
      {"empty file", "", true, "[features]\nunified_exec = true\n"},
      {"replaces the line", "[features]\nunified_exec=false # old\nx = 1\n", true, "[features]\nunified_exec = true\nx = 1\n"},
      {"inserts after the table's last line",
       "model = \"m\"\n[features]\napps = false\n\n[other]\nk = 1\n", false,
       "model = \"m\"\n[features]\napps = false\n\nunified_exec = false\n[other]\nk = 1\n"},
      {"header with comment and spaces", "[ features ]  # mine\napps = true\n", true,
       "[ features ]  # mine\napps = true\nunified_exec = true\n"},
      {"appends a table after a blank line", "model = \"m\"", true, "model = \"m\"\n\n[features]\nunified_exec = true\n"},
      {"keeps CRLF", "a = 1\r\n[features]\r\nunified_exec = true\r\n", false, "a = 1\r\n[features]\r\nunified_exec = false\r\n"},
      {"subtable is not the table", "[features.sub]\nunified_exec = 1\n", true,
       "[features.sub]\nunified_exec = 1\n\n[features]\nunified_exec = true\n"},
      {"dotted keys at the top", "features.apps = false\n[x]\n", true,
       "features.apps = false\nfeatures.unified_exec = true\n[x]\n"},
      {"commented setting is no setting", "[features]\n# unified_exec = true\n", false,
       "[features]\n# unified_exec = true\nunified_exec = false\n"},
  };
  for (const auto& c : cases) {
    auto r = set_unified_exec_in_text(c.before, c.enabled);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.after) << c.name;
    // Reading the result back shows that inspect finds the setting in each form that the editor
    // writes, dotted and CRLF included.
    EXPECT_EQ(inspect_unified_exec_in_text(*r), (UnifiedExecOverride{true, c.enabled})) << c.name;
  }
}

TEST(UnifiedExecEdit, ClearAndInspect) {
  // The same key in [x] is a decoy: clearing must remove just the one under [features].
  std::string text = "# top\n[features]\nunified_exec = true\napps = false\n[x]\nunified_exec = 1\n";
  EXPECT_EQ(inspect_unified_exec_in_text(text), (UnifiedExecOverride{true, true}));
  std::string cleared = remove_unified_exec_from_text(text);
  EXPECT_EQ(cleared, "# top\n[features]\napps = false\n[x]\nunified_exec = 1\n");
  EXPECT_EQ(inspect_unified_exec_in_text(cleared), UnifiedExecOverride{});
  // Clearing text without the setting returns it unchanged, so clearing twice does no harm.
  EXPECT_EQ(remove_unified_exec_from_text(cleared), cleared);
  // The two fields differ here: the key is present, but a string is no boolean, so there is no
  // value to report.
  EXPECT_EQ(inspect_unified_exec_in_text("[features]\nunified_exec = \"yes\"\n"), (UnifiedExecOverride{true, std::nullopt}));
}

TEST(UnifiedExecFile, DefaultCodexHome) {
  TempHome home;
  fs::path config = home.home() / ".codex" / "config.toml";
  EXPECT_EQ(inspect_unified_exec_override().value(), UnifiedExecOverride{});
  // Clearing succeeds when there is no file and does not create one.
  ASSERT_TRUE(clear_unified_exec_override());
  EXPECT_FALSE(fs::exists(config));
  ASSERT_TRUE(write_unified_exec_override(false));
  EXPECT_EQ(read_file(config), "[features]\nunified_exec = false\n");
  EXPECT_EQ(inspect_unified_exec_override().value(), (UnifiedExecOverride{true, false}));
  ASSERT_TRUE(clear_unified_exec_override());
  // Just the setting's line goes; the header made by the earlier write stays as an empty table.
  EXPECT_EQ(read_file(config), "[features]\n");
}

}  // namespace
}  // namespace tolvex::codex::config

namespace tolvex::codex::config {
namespace {

TEST(ConfigModel, ReadsTheTopLevelModel) {
  testing::TempHome home;
  const auto codex_home = home.root() / "codex";
  // A model of the wrong type, a blank one, one inside another table and a file that does not
  // parse all read as no model, not as an error. A usable name comes back trimmed.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"model = \"  gpt-5  \"\n", "gpt-5"},
      {"model = 5\n", std::nullopt},
      {"model = \"\"\n", std::nullopt},
      {"model = \"   \"\n", std::nullopt},
      {"model = \"a\"\nmodel = \"b\"\n", std::nullopt},  // not TOML
      {"[profile]\nmodel = \"o3\"\n", std::nullopt},
      {"# note\nmodel = 'o3' # mine\n[features]\nunified_exec = true\n", "o3"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, model] : cases) {
    // Starts each case without a folder, so the last one really has no file and cannot see an
    // earlier case's text.
    std::filesystem::remove_all(codex_home);
    if (text) testing::write_file(codex_home / "config.toml", *text);
    // The expected value is a successful Result around the optional, so a missing model and a
    // failed call stay distinct.
    EXPECT_EQ(read_config_model(codex_home), Result<std::optional<std::string>>(model)) << text.value_or("<no file>");
  }
  // Without a given home: CODEX_HOME, then ~/.codex, then an error.
  testing::write_file(home.home() / ".codex/config.toml", "model = \"home-model\"\n");
  EXPECT_EQ(read_config_model(std::nullopt), Result<std::optional<std::string>>("home-model"));
  // With HOME gone too there is no place left to look, and this does count as an error, unlike a
  // missing file.
  env::remove_override("HOME");
  EXPECT_EQ(read_config_model(std::nullopt), std::unexpected(std::string("Unable to resolve CODEX_HOME")));
}

}  // namespace
}  // namespace tolvex::codex::config
