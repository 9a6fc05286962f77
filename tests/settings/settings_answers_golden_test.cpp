// The settings answers as the page receives them, byte for byte, against files
// an earlier build wrote: the saved settings with their defaults, an update's
// answer, and the Codex configuration commands before and after a change.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::settings {
namespace {

namespace fs = std::filesystem;

// A settings file with values off every default kind: texts, numbers with a
// fraction, flags, lists and a key no version knows. It names the access
// mode, whose default differs for root.
constexpr const char* kSavedSettings = R"({
  "codexBin": "/opt/codex/bin/codex",
  "codexArgs": "--profile work",
  "theme": "dark",
  "uiScale": 1.25,
  "defaultAccessMode": "full-access",
  "codexMaxHotRuntimes": 3,
  "codexMaxWarmRuntimes": 5,
  "codexAutoCompactionThresholdPercent": 82,
  "systemProxyUrl": "http://127.0.0.1:3128",
  "notificationSoundsEnabled": false,
  "somethingNoVersionKnows": {"kept": true}
})";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path golden_dir() { return fs::path(testing::source_dir()) / "tests/settings/golden"; }

// What the answer says with the test's own folders named in a fixed way.
std::string stable(std::string text, const testing::TempHome& home) {
  const std::string root = home.root().string();
  for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
    text.replace(at, root.size(), "<root>");
  return text;
}

void expect_golden(const std::string& name, const std::string& got) {
  auto path = golden_dir() / (name + ".json");
  if (const char* write = std::getenv("TOLVEX_WRITE_GOLDEN"); write && *write == '1') {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, read_file(path)) << name;
}

TEST(SettingsAnswersGolden, AnswersKeepTheirBytes) {
  testing::TempHome home;
  fs::create_directories(home.data());
  std::ofstream(home.data() / "settings.json") << kSavedSettings;
  testing::ProgramDispatcher program(home);

  auto settings = program.call("get_app_settings");
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_EQ(settings->to_value().value()["codexBin"], "/opt/codex/bin/codex") << "the saved file was read";
  expect_golden("get_app_settings", stable(settings->text(), home));

  auto changed = settings->to_value().value();
  changed["theme"] = "light";
  changed["uiScale"] = 0.9;
  auto updated = program.call("update_app_settings", {{"settings", changed}});
  ASSERT_TRUE(updated) << updated.error();
  expect_golden("update_app_settings", stable(updated->text(), home));

  std::string codex;
  for (const char* command : {"get_codex_config_path", "get_codex_unified_exec_external_status"}) {
    auto answer = program.call(command);
    ASSERT_TRUE(answer) << command << ": " << answer.error();
    codex += std::string(command) + " " + stable(answer->text(), home) + "\n";
  }
  auto set = program.call("set_codex_unified_exec_official_override", {{"enabled", true}});
  ASSERT_TRUE(set) << set.error();
  codex += "set_codex_unified_exec_official_override " + stable(set->text(), home) + "\n";
  auto restored = program.call("restore_codex_unified_exec_official_default");
  ASSERT_TRUE(restored) << restored.error();
  codex += "restore_codex_unified_exec_official_default " + stable(restored->text(), home) + "\n";
  expect_golden("codex_config", codex);
}

}  // namespace
}  // namespace tolvex::settings
