#pragma once
// Settings sanitizers shared by the desktop commands and the daemon: closed
// vocabularies fall back to their defaults, optional texts are trimmed, and
// the runtime limits are brought into the range the commands allow.

#include <string>

#include "types/app_settings.h"

namespace tolvex::settings {

// Theme, presets, canvas width and layout outside their vocabularies take the
// field's default. Comparisons are exact (no trimming, case-sensitive).
void sanitize_theme_settings(types::AppSettings& settings);
// Trimmed; empty becomes absent.
void sanitize_web_service_token(types::AppSettings& settings);
void sanitize_terminal_shell_path(types::AppSettings& settings);
// Trimmed, empty entries and repeats dropped, order kept.
void sanitize_custom_skill_directories(types::AppSettings& settings);

// The appearance native windows take: for "custom" the brightness of the
// custom preset, else the theme itself.
std::string resolve_window_theme_preference(const types::AppSettings& settings);

bool is_light_theme_preset(std::string_view id);
bool is_dark_theme_preset(std::string_view id);

// Hot runtimes at most 8, warm at most 16, warm TTL within 7200..14400 s
// (the range a read of the file keeps, so a saved value survives the next
// start), the compaction threshold 92 or a multiple of 10 from 100 to 200
// (else 92).
void clamp_runtime_limits(types::AppSettings& settings);

// The two unified-exec fields and the collaboration flag as the settings
// always hold them ("inherit", none, false): config.toml is where they live.
void force_codex_feature_fields(types::AppSettings& settings);

// A stored uiScale that is not finite or outside 0.8..2.6 reads as 1.0;
// others are rounded to two decimals.
double normalize_stored_ui_scale(double value);
using types::kMaxUiScale;
using types::kMinUiScale;

// The copy get_app_settings answers.
types::AppSettings settings_for_answer(types::AppSettings settings);

}  // namespace tolvex::settings
