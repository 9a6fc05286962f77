#include "settings/commands.h"

#include <mutex>

#include "command_registry/binder.h"
#include "settings/codex_config_core.h"
#include "settings/sanitize.h"
#include "settings/settings_core.h"
#include "storage/settings_store.h"

namespace tolvex::settings {

// The unified-exec switch's one parameter.
struct UnifiedExecOverrideParams {
  bool enabled = false;
};

// The settings record of an update, and the settings its sender read: with
// them, only the keys it changed since then are laid over the settings held
// now; without, every key it sends that differs from them.
struct UpdateSettingsParams {
  types::AppSettings settings;
  std::optional<types::AppSettings> base;
};

// Where the access tokens are kept: "keyring", "file" (the file named) or
// null when none is stored.
struct SecretStorage {
  std::string file;
  std::optional<std::string> remote_backend_token;
  std::optional<std::string> web_service_token;
};

}  // namespace tolvex::settings

TOLVEX_DECLARE_RECORD(tolvex::settings::SecretStorage);
TOLVEX_DECLARE_RECORD(tolvex::settings::UnifiedExecOverrideParams);
TOLVEX_DECLARE_RECORD(tolvex::settings::UpdateSettingsParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::settings::UpdateSettingsParams>::schema() {
  using P = tolvex::settings::UpdateSettingsParams;
  // A remote client hears the settings decoder's own message.
  static const RecordSchema schema = make_record_schema<P>(
      "UpdateSettingsParams", {field<&P::settings>("settings", Presence::Required).read_as(ParamRule::Whole),
                            field<&P::base>("base").read_as(ParamRule::Whole)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::settings::SecretStorage>::schema() {
  using S = tolvex::settings::SecretStorage;
  static const RecordSchema schema = make_record_schema<S>(
      "SecretStorage", {field<&S::file>("file", Presence::Required), field<&S::remote_backend_token>("remoteBackendToken"),
                        field<&S::web_service_token>("webServiceToken")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::settings::UnifiedExecOverrideParams>::schema() {
  using tolvex::settings::UnifiedExecOverrideParams;
  static const RecordSchema schema = make_record_schema<UnifiedExecOverrideParams>(
      "UnifiedExecOverrideParams", {field<&UnifiedExecOverrideParams::enabled>("enabled", Presence::Required)});
  return schema;
}

namespace tolvex::settings {

using command_registry::Caller;
using command_registry::loaded;

namespace {

// Without the remote backend client: the connect lock serialises updates.
class ConnectLockTransition final : public SettingsTransition {
 public:
  explicit ConnectLockTransition(std::mutex& lock) : lock_(lock) {}
  void retire_for_settings(const types::AppSettings&) override {}

 private:
  std::lock_guard<std::mutex> lock_;
};

std::unique_ptr<SettingsTransition> begin_transition(SettingsState& state, const SettingsHooks& hooks) {
  if (hooks.begin_transition) return hooks.begin_transition();
  return std::make_unique<ConnectLockTransition>(state.connect_lock);
}

void apply_window_appearance(const Caller& caller, const types::AppSettings& settings) {
  caller.apply_window_appearance(resolve_window_theme_preference(settings));
}

// Puts the previous settings back after a failed session restart and answers
// the command's error.
std::string rollback_settings_and_reconcile_remote_backend(SettingsState& state, const SettingsHooks& hooks,
                                                           const types::AppSettings& previous,
                                                           const std::string& error) {
  auto transition = begin_transition(state, hooks);
  auto restored = restore_app_settings_core(previous, state.app_settings, state.settings_path, state.file_set_aside);
  // Whatever the restore reached is what the connection must match.
  transition->retire_for_settings(state.app_settings.get());
  if (restored) return error;
  return error + " (rollback failed: " + restored.error() + ")";
}

Result<types::AppSettings> update_app_settings(types::AppSettings next, const std::optional<types::AppSettings>& base,
                                               const Caller& caller, const SettingsDeps& deps) {
  const SettingsHooks& hooks = deps.hooks;
  auto state = TRY(loaded(deps.state));
  types::AppSettings previous;
  types::AppSettings saved;
  {
    auto transition = begin_transition(*state, hooks);
    std::lock_guard writer(state->writer);
    previous = state->app_settings.get();
    if (base) next = TRY(lay_changes_over(previous, *base, next));
    saved = TRY(update_app_settings_core(std::move(next), state->app_settings, state->settings_path,
                                          state->file_set_aside));
    transition->retire_for_settings(saved);
  }
  if (restart_fields_changed(previous, saved)) {
    auto restarted =
        restart_all_connected_sessions_core(state->workspaces, state->sessions, state->app_settings, hooks.restart_sessions);
    if (!restarted)
      return Err(rollback_settings_and_reconcile_remote_backend(*state, hooks, previous, restarted.error()));
  }
  if (hooks.sync_engine_configs) hooks.sync_engine_configs();
  if (hooks.after_save) hooks.after_save(saved);
  state->load_problem.set(std::nullopt);
  if (hooks.changed) hooks.changed();
  apply_window_appearance(caller, saved);
  return saved;
}

}  // namespace

Status register_settings(command_registry::Binder& binder, SettingsDeps deps) {
  using command_registry::NoParams;
  TRY((binder.bind<NoParams, types::AppSettings>(
      "get_app_settings", [state = deps.state](const Caller& caller) -> Result<types::AppSettings> {
        auto loaded_state = TRY(loaded(state));
        auto settings = settings_for_answer(loaded_state->app_settings.get());
        apply_window_appearance(caller, settings);
        return settings;
      })));
  // The page asks once it has started: a file the program could not read is
  // said in its language (the program runs on the defaults meanwhile). A
  // change of it while the program runs is told by kSettingsFileNoticeEvent.
  using storage::SettingsFileNotice;
  TRY((binder.bind<NoParams, SettingsFileNotice>(
      "get_settings_file_notice", [state = deps.state]() -> Result<SettingsFileNotice> {
        auto loaded_state = TRY(loaded(state));
        return SettingsFileNotice{.file = loaded_state->settings_path.string(), .problem = loaded_state->load_problem.get()};
      })));
  // Before the update binding, which takes the dependencies.
  TRY((binder.bind<NoParams, SecretStorage>(
      "get_secret_storage", [state = deps.state]() -> Result<SecretStorage> {
        auto loaded_state = TRY(loaded(state));
        auto places = TRY(storage::secret_places(loaded_state->settings_path));
        auto name = [](storage::SecretPlace p) -> std::optional<std::string> {
          if (p == storage::SecretPlace::Keyring) return "keyring";
          if (p == storage::SecretPlace::File) return "file";
          return std::nullopt;
        };
        return SecretStorage{.file = places.file.string(),
                             .remote_backend_token = name(places.remote_backend_token),
                             .web_service_token = name(places.web_service_token)};
      })));

  // Codex's unified-exec choice is shown by every Settings page too: a
  // change of it is told as a settings change.
  auto changed = deps.hooks.changed;
  auto told = [changed](Result<types::CodexUnifiedExecExternalStatus> status) {
    if (status && changed) changed();
    return status;
  };
  TRY((binder.bind<UpdateSettingsParams, types::AppSettings>(
      "update_app_settings", [deps = std::move(deps)](const UpdateSettingsParams& p, const Caller& caller) {
        return update_app_settings(p.settings, p.base, caller, deps);
      })));

  using ExecStatus = types::CodexUnifiedExecExternalStatus;
  TRY((binder.bind<NoParams, ExecStatus>("get_codex_unified_exec_external_status",
                                        get_codex_unified_exec_external_status_core)));
  TRY((binder.bind<UnifiedExecOverrideParams, ExecStatus>(
      "set_codex_unified_exec_official_override", [told](const UnifiedExecOverrideParams& p) {
        return told(set_codex_unified_exec_official_override_core(p.enabled));
      })));
  TRY((binder.bind<NoParams, ExecStatus>("restore_codex_unified_exec_official_default",
                                        [told] { return told(restore_codex_unified_exec_official_default_core()); })));
  TRY((binder.bind<NoParams, std::string>("get_codex_config_path", get_codex_config_path_core)));
  return {};
}

}  // namespace tolvex::settings
