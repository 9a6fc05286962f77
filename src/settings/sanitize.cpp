/*
 * Rewrites the fields of a settings record in place so that they hold only accepted values. None
 * of the functions reports an error: a bad value is replaced, trimmed or clamped, and refusing is
 * left to the callers. Each sanitizer works on fields that the others leave alone, so their order
 * does not matter. settings_for_answer runs them all on its own copy.
 */
#include "settings/sanitize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/unicode.h"

namespace tolvex::settings {

namespace {

constexpr std::array<std::string_view, 9> kLightPresets = {
    "vscode-light-modern",    "vscode-light-plus",       "vscode-github-light",
    "vscode-solarized-light", "vscode-catppuccin-latte", "vscode-rose-pine-dawn",
    "vscode-tokyo-day",       "vscode-ayu-light",        "vscode-everforest-light"};
constexpr std::array<std::string_view, 12> kDarkPresets = {
    "vscode-dark-modern",     "vscode-dark-plus",        "vscode-github-dark", "vscode-github-dark-dimmed",
    "vscode-one-dark-pro",    "vscode-monokai",          "vscode-dracula",     "vscode-nord",
    "vscode-solarized-dark",  "vscode-catppuccin-mocha", "vscode-rose-pine",   "vscode-tokyo-night"};
constexpr std::array<std::string_view, 5> kThemes = {"dim", "dark", "light", "system", "custom"};
constexpr std::array<std::string_view, 2> kCanvasWidthModes = {"wide", "narrow"};
constexpr std::array<std::string_view, 2> kLayoutModes = {"default", "swapped"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Replaces the field only when it is no exact member of the list, so "Dark" does not pass for
// "dark" and takes the fallback.
template <std::size_t N>
void keep_or(std::string& field, const std::array<std::string_view, N>& accepted, std::string fallback) {
  if (!contains(accepted, field)) field = std::move(fallback);
}

void trim_optional(std::optional<std::string>& value) {
  if (!value) return;
  // The view points into *value, so the result is built as a new string before it is assigned over
  // the old one.
  auto trimmed = unicode::trim(*value);
  if (trimmed.empty())
    value.reset();
  else
    value = std::string(trimmed);
}

}  // namespace

bool is_light_theme_preset(std::string_view id) { return contains(kLightPresets, id); }
bool is_dark_theme_preset(std::string_view id) { return contains(kDarkPresets, id); }

void sanitize_theme_settings(types::AppSettings& s) {
  keep_or(s.theme, kThemes, types::default_theme());
  keep_or(s.canvas_width_mode, kCanvasWidthModes, types::default_canvas_width_mode());
  keep_or(s.layout_mode, kLayoutModes, types::default_layout_mode());
  keep_or(s.light_theme_preset_id, kLightPresets, types::default_light_theme_preset_id());
  keep_or(s.dark_theme_preset_id, kDarkPresets, types::default_dark_theme_preset_id());
  // The custom theme may build on a light or a dark preset, so the id falls back only when neither
  // list has it.
  if (!is_light_theme_preset(s.custom_theme_preset_id) && !is_dark_theme_preset(s.custom_theme_preset_id))
    s.custom_theme_preset_id = types::default_custom_theme_preset_id();
}

void sanitize_web_service_token(types::AppSettings& s) { trim_optional(s.web_service_token); }
void sanitize_terminal_shell_path(types::AppSettings& s) { trim_optional(s.terminal_shell_path); }

void sanitize_custom_skill_directories(types::AppSettings& s) {
  std::vector<std::string> kept;
  for (const auto& entry : s.custom_skill_directories) {
    auto trimmed = unicode::trim(entry);
    // Compared after trimming and case-sensitively: " /a", "/a", "" and "/A" leave "/a" and "/A".
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.emplace_back(trimmed);
  }
  // Replaced only after the loop, since `entry` and `trimmed` refer into the old list.
  s.custom_skill_directories = std::move(kept);
}

std::string resolve_window_theme_preference(const types::AppSettings& s) {
  // An id found in neither list counts as dark, because only the light list is asked.
  if (s.theme == "custom") return is_light_theme_preset(s.custom_theme_preset_id) ? "light" : "dark";
  return s.theme;
}

void clamp_runtime_limits(types::AppSettings& s) {
  // Only an upper limit: the type is unsigned and 0 stays 0.
  s.codex_max_hot_runtimes = std::min<std::uint8_t>(s.codex_max_hot_runtimes, 8);
  s.codex_max_warm_runtimes = std::min<std::uint8_t>(s.codex_max_warm_runtimes, 16);
  // Out-of-range values go to the nearer end: 60 becomes 7200 and 20000 becomes 14400.
  s.codex_warm_ttl_seconds =
      std::clamp<std::uint16_t>(s.codex_warm_ttl_seconds, types::kMinCodexWarmTtlSeconds, types::kMaxCodexWarmTtlSeconds);
  auto pct = s.codex_auto_compaction_threshold_percent;
  // 92 is accepted although it is outside the stepped range: 150 stays, while 95, 155 and 210
  // become 92.
  if (!(pct == 92 || (pct >= 100 && pct <= 200 && pct % 10 == 0))) s.codex_auto_compaction_threshold_percent = 92;
}

void force_codex_feature_fields(types::AppSettings& s) {
  s.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::Inherit;
  s.experimental_unified_exec_enabled.reset();
  s.experimental_collab_enabled = false;
}

double normalize_stored_ui_scale(double value) {
  // NaN needs the isfinite test, as both comparisons are false for it. The range is checked before
  // rounding, so 0.799 gives 1.0, not 0.8, while 1.256 gives 1.26.
  if (!std::isfinite(value) || value < kMinUiScale || value > kMaxUiScale) return 1.0;
  return std::round(value * 100.0) / 100.0;  // std::round rounds halves away from zero
}

types::AppSettings settings_for_answer(types::AppSettings s) {
  force_codex_feature_fields(s);
  clamp_runtime_limits(s);
  sanitize_terminal_shell_path(s);
  sanitize_web_service_token(s);
  sanitize_custom_skill_directories(s);
  s.ui_scale = normalize_stored_ui_scale(s.ui_scale);
  sanitize_theme_settings(s);
  return s;
}

}  // namespace tolvex::settings
