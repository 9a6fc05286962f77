/*
 * Saves a settings record so that the proxy variables, the file and the in-memory cell move
 * together. An update normalises the record, runs its checks, and only then enters apply_and_save;
 * a restore normalises more leniently and goes straight there. apply_and_save sets the proxy
 * first, writes the file second and fills the cell last, undoing the proxy when the write fails.
 * lay_changes_over stands apart: it merges records and saves nothing.
 */
#include "settings/settings_core.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "settings/sanitize.h"
#include "storage/stored_values.h"
#include "storage/settings_store.h"
#include "types/json_io.h"
#include "types/record_changes.h"

namespace tolvex::settings {

namespace {

Status check_ui_scale(double value) {
  // Must come first: NaN is neither below the minimum nor above the maximum and would pass the
  // range test.
  if (!std::isfinite(value)) return Err("uiScale must be a finite number");
  if (value < kMinUiScale || value > kMaxUiScale) return Errf("uiScale must be within [{}, {}]", kMinUiScale, kMaxUiScale);
  return {};
}

// The file is changed only where `before` and `after` differ. The forced
// fields must be written whatever the file holds, so they always differ here.
types::AppSettings diff_base(types::AppSettings before, const types::AppSettings& after) {
  before.experimental_collab_enabled = !after.experimental_collab_enabled;
  // Picks a value other than the one in `after`: for Inherit the base claims ForceEnabled, so the
  // key counts as changed and is written.
  before.codex_unified_exec_policy = after.codex_unified_exec_policy == types::CodexUnifiedExecPolicy::Inherit
                                         ? types::CodexUnifiedExecPolicy::ForceEnabled
                                         : types::CodexUnifiedExecPolicy::Inherit;
  return before;
}

// Applies the proxy of `settings`, then saves; a failed save puts the proxy
// variables back as they were.
Result<types::AppSettings> apply_and_save(const types::AppSettings& settings,
                                          core::Synchronized<types::AppSettings>& cell,
                                          const std::filesystem::path& path, const storage::SetAsideNotice& set_aside,
                                          ProxyEnvironment& proxy) {
  // The variables as they are now, perhaps with an earlier proxy in them, not the start values
  // that ProxyEnvironment keeps.
  ProxyEnv proxy_before = snapshot_current_proxy_env();
  // A refusal here returns before the file or the cell is touched.
  TRY(proxy.apply(settings));
  auto saved = storage::update_settings(path, diff_base(cell.get(), settings), settings, set_aside);
  if (!saved) {
    restore_proxy_env(proxy_before);
    return std::unexpected(std::move(saved.error()));
  }
  // Takes the record that update_settings returned, not `settings`, and only once the write has
  // succeeded.
  cell.set(*saved);
  return saved;
}

// A new web access token is long enough to resist guessing; one saved
// before stays usable (the web service warns about it).
Status check_web_service_token(const std::optional<std::string>& next, const std::optional<std::string>& previous) {
  // Removing the token or leaving it unchanged passes at any length; a changed one of 15 bytes is
  // refused and one of 16 accepted.
  if (!next || next->empty() || next == previous) return {};
  if (next->size() < kMinWebServiceTokenLength) return Err(std::string(kWebServiceTokenTooShort));
  return {};
}

}  // namespace

Result<types::AppSettings> update_app_settings_core(types::AppSettings next,
                                                    core::Synchronized<types::AppSettings>& cell,
                                                    const std::filesystem::path& settings_path,
                                                    const storage::SetAsideNotice& set_aside,
                                                    ProxyEnvironment& proxy) {
  // Normalising comes before the checks, so they judge the values that will be saved; the token,
  // for one, is measured after trimming.
  force_codex_feature_fields(next);
  clamp_runtime_limits(next);
  sanitize_terminal_shell_path(next);
  sanitize_web_service_token(next);
  sanitize_custom_skill_directories(next);
  sanitize_theme_settings(next);
  // Checked but not normalised on this path: 3.0 is an error here, whereas a restore turns it into
  // 1.0.
  TRY(check_ui_scale(next.ui_scale));
  TRY(storage::check_app_settings_values(next));
  TRY(storage::check_new_paths_on_disk(cell.get(), next));
  TRY(check_web_service_token(next.web_service_token, cell.get().web_service_token));
  // ProxyEnvironment::apply validates again; doing it here refuses a bad URL before any variable
  // is read or set.
  TRY(validate_proxy_settings(next));
  return apply_and_save(next, cell, settings_path, set_aside, proxy);
}

Result<types::AppSettings> lay_changes_over(const types::AppSettings& current, const types::AppSettings& base,
                                            const types::AppSettings& next) {
  // A three-way merge on the JSON form. With base scale 1.0 and theme "dark", next scale 1.2 and
  // current theme "light", the result has scale 1.2 and theme "light".
  return types::record_from_json_value<types::AppSettings>(types::lay_changes_over(
      types::to_parsed_value(current), types::to_parsed_value(base), types::to_parsed_value(next)));
}

Status restore_app_settings_core(types::AppSettings previous, core::Synchronized<types::AppSettings>& cell,
                                 const std::filesystem::path& settings_path, const storage::SetAsideNotice& set_aside,
                                 ProxyEnvironment& proxy) {
  force_codex_feature_fields(previous);
  sanitize_terminal_shell_path(previous);
  sanitize_web_service_token(previous);
  sanitize_custom_skill_directories(previous);
  // Rounded or reset rather than checked, so an odd stored scale cannot block the way back.
  previous.ui_scale = normalize_stored_ui_scale(previous.ui_scale);
  sanitize_theme_settings(previous);
  // Still validates the proxy, so a previous record with the proxy on and an unusable URL ends in
  // an error. The saved record is dropped, as callers get only a status.
  TRY(apply_and_save(previous, cell, settings_path, set_aside, proxy));
  return {};
}

}  // namespace tolvex::settings
