// The edited config.toml as the real codex program reads it.
#include <gtest/gtest.h>

#include "codex/config.h"
#include "core/env.h"
#include "core/process.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::codex::config {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// "codex features list" loads config.toml as Codex does and fails on a file
// it cannot read (a second [features] table, for one).
Result<std::string> features_list(const fs::path& codex, const fs::path& codex_home, const fs::path& home) {
  // Starts from the current environment so the program still finds what it needs there, then
  // points both homes into the test's folder, which keeps the user's real configuration out of the
  // result.
  auto e = env::snapshot();
  e["CODEX_HOME"] = codex_home.string();
  e["HOME"] = home.string();
  auto out = TRY(process::run({.argv = {codex.string(), "features", "list"}, .env = e},
                              testing::hang_deadline()));
  // On a failing exit both streams become the error, so the test's message shows the program's
  // complaint wherever it was printed.
  if (!out.status.success()) return Err(out.stdout_text + out.stderr_text);
  return out.stdout_text;
}

std::string state_of(const std::string& listing, const std::string& feature) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // The space after the name keeps a longer feature name with the same beginning from matching.
    // The state is the text after the line's last space.
    if (line.starts_with(feature + " ")) return line.substr(line.find_last_of(' ') + 1);
  }
  return "";
}

TEST(CodexReadsEditedConfig, EditsKeepTheFileValidAndTheRestIntact) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::TempDir dir;
  fs::path codex_home = dir / "codex-home";
  // One file per way of writing the table: a header with spaces and a comment, a dotted key
  // without a header, and CRLF line ends with the setting already there.
  std::vector<std::string> originals = {
      "model = \"gpt-5.5\"\n[ features ]  # tuned by hand\napps = false\n\n[projects.\"/tmp/x\"]\ntrust_level = \"trusted\"\n",
      "features.apps = false\n",
      "[features]\r\napps = false\r\nunified_exec = true\r\n",
  };
  for (const auto& original : originals) {
    write_file(codex_home / "config.toml", original);
    auto before = features_list(codex, codex_home, dir.path());
    ASSERT_TRUE(before) << before.error();
    // Shows that codex really takes apps from this file; without it, the later checks that apps is
    // still false would prove nothing.
    ASSERT_EQ(state_of(*before, "apps"), "false");
    // The second round edits the first round's output, so it must replace the setting, not add a
    // duplicate key that codex would refuse.
    for (bool enabled : {false, true}) {
      ASSERT_TRUE(write_unified_exec_override_in(codex_home, enabled));
      auto after = features_list(codex, codex_home, dir.path());
      ASSERT_TRUE(after) << read_file(codex_home / "config.toml") << "\n" << after.error();
      EXPECT_EQ(state_of(*after, "apps"), "false") << read_file(codex_home / "config.toml");
      EXPECT_EQ(inspect_unified_exec_override_in(codex_home).value(), (UnifiedExecOverride{true, enabled}));
    }
    ASSERT_TRUE(clear_unified_exec_override_in(codex_home));
    auto cleared = features_list(codex, codex_home, dir.path());
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(state_of(*cleared, "apps"), "false");
    // In the third original the setting was there from the start, and clearing removes that too.
    EXPECT_FALSE(inspect_unified_exec_override_in(codex_home)->has_explicit);
  }
}

}  // namespace
}  // namespace tolvex::codex::config
