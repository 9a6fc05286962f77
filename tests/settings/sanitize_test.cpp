#include "settings/sanitize.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tolvex::settings {
namespace {

using types::AppSettings;

TEST(SettingsSanitizers, ThemeFieldsOutsideTheirVocabularyTakeTheDefault) {
  struct Case {
    std::string AppSettings::*field;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {&AppSettings::theme, "dark", "dark"},
      {&AppSettings::theme, "Dark", "system"},
      {&AppSettings::theme, " dark", "system"},
      {&AppSettings::theme, "custom", "custom"},
      {&AppSettings::canvas_width_mode, "wide", "wide"},
      {&AppSettings::canvas_width_mode, "full", "narrow"},
      {&AppSettings::layout_mode, "swapped", "swapped"},
      {&AppSettings::layout_mode, "Swapped", "default"},
      {&AppSettings::light_theme_preset_id, "vscode-ayu-light", "vscode-ayu-light"},
      {&AppSettings::light_theme_preset_id, "vscode-dark-plus", "vscode-light-modern"},
      {&AppSettings::dark_theme_preset_id, "vscode-nord", "vscode-nord"},
      {&AppSettings::dark_theme_preset_id, "vscode-tokyo-day", "vscode-dark-modern"},
      {&AppSettings::custom_theme_preset_id, "vscode-tokyo-day", "vscode-tokyo-day"},
      {&AppSettings::custom_theme_preset_id, "vscode-tokyo-night", "vscode-tokyo-night"},
      {&AppSettings::custom_theme_preset_id, "solarized", "vscode-dark-modern"},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.*c.field = c.value;
    sanitize_theme_settings(s);
    EXPECT_EQ(s.*c.field, c.expected) << c.value;
    s.*c.field = AppSettings{}.*c.field;
    EXPECT_EQ(s, AppSettings{}) << c.value << " touched another field";
  }
}

TEST(SettingsSanitizers, WindowPreferenceFollowsTheCustomPresetsBrightness) {
  struct Case {
    std::string theme;
    std::string custom_preset;
    std::string expected;
  };
  const Case cases[] = {
      {"custom", "vscode-tokyo-night", "dark"}, {"custom", "vscode-tokyo-day", "light"},
      {"custom", "vscode-ayu-light", "light"},  {"dim", "vscode-ayu-light", "dim"},
      {"system", "vscode-ayu-light", "system"}, {"light", "vscode-nord", "light"},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.theme = c.theme;
    s.custom_theme_preset_id = c.custom_preset;
    EXPECT_EQ(resolve_window_theme_preference(s), c.expected) << c.theme << " " << c.custom_preset;
  }
  // A preset outside both lists is first replaced by the dark default.
  AppSettings s;
  s.theme = "custom";
  s.custom_theme_preset_id = "no-such-preset";
  sanitize_theme_settings(s);
  EXPECT_EQ(resolve_window_theme_preference(s), "dark");
}

TEST(SettingsSanitizers, OptionalTextsAndSkillDirectories) {
  AppSettings s;
  s.web_service_token = "   ";
  s.terminal_shell_path = "  /bin/zsh \t";
  s.custom_skill_directories = {"  /skills/a ", "/skills/a", "", "  ", "/skills/b", "/skills/b "};
  sanitize_web_service_token(s);
  sanitize_terminal_shell_path(s);
  sanitize_custom_skill_directories(s);
  EXPECT_EQ(s.web_service_token, std::nullopt);
  EXPECT_EQ(s.terminal_shell_path, "/bin/zsh");
  EXPECT_EQ(s.custom_skill_directories, (std::vector<std::string>{"/skills/a", "/skills/b"}));
}

TEST(SettingsSanitizers, RuntimeLimitsClamp) {
  struct Case {
    int hot, warm, ttl, pct;
    int hot_out, warm_out, ttl_out, pct_out;
  };
  const Case cases[] = {
      {1, 2, 7200, 92, 1, 2, 7200, 92},     {20, 40, 10, 95, 8, 16, 7200, 92},
      {8, 16, 20000, 100, 8, 16, 14400, 100}, {0, 0, 15, 150, 0, 0, 7200, 150},
      {9, 17, 14400, 200, 8, 16, 14400, 200}, {1, 2, 7199, 105, 1, 2, 7200, 92},
      {1, 2, 9000, 210, 1, 2, 9000, 92},    {1, 2, 900, 90, 1, 2, 7200, 92},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.codex_max_hot_runtimes = static_cast<std::uint8_t>(c.hot);
    s.codex_max_warm_runtimes = static_cast<std::uint8_t>(c.warm);
    s.codex_warm_ttl_seconds = static_cast<std::uint16_t>(c.ttl);
    s.codex_auto_compaction_threshold_percent = static_cast<std::uint16_t>(c.pct);
    clamp_runtime_limits(s);
    EXPECT_EQ(s.codex_max_hot_runtimes, c.hot_out) << c.hot;
    EXPECT_EQ(s.codex_max_warm_runtimes, c.warm_out) << c.warm;
    EXPECT_EQ(s.codex_warm_ttl_seconds, c.ttl_out) << c.ttl;
    EXPECT_EQ(s.codex_auto_compaction_threshold_percent, c.pct_out) << c.pct;
  }
}

TEST(SettingsSanitizers, StoredUiScaleReadsRoundedOrAsOne) {
  const std::pair<double, double> cases[] = {
      {1.234, 1.23}, {1.236, 1.24}, {3.0, 1.0}, {0.79, 1.0}, {0.8, 0.8}, {2.6, 2.6},
      {std::numeric_limits<double>::quiet_NaN(), 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
  };
  for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(normalize_stored_ui_scale(in), out) << in;
}

}  // namespace
}  // namespace tolvex::settings
