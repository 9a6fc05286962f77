#pragma once
// get_app_settings and update_app_settings; the Codex configuration rows
// (get_codex_config_path and the three unified-exec functions), which the
// daemon serves too.
//
// An update runs in a fixed order: under the settings transition it
// normalises, checks, applies the proxy and saves, then retires a daemon
// connection the new settings no longer match; after the transition it
// restarts the connected Codex sessions when a proxy or compaction setting
// changed (putting the previous settings back if a restart fails), pushes
// the settings into the engine configurations and gives the calling window
// the theme's appearance.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/session_restart.h"
#include "types/app_settings.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::settings {

// The remote backend's settings transition: from its start until it is
// destroyed no other settings change and no daemon connect runs.
class SettingsTransition {
 public:
  virtual ~SettingsTransition() = default;
  // Retires a live daemon connection that `settings` no longer match (local
  // mode, or another endpoint); keeps a matching one.
  virtual void retire_for_settings(const types::AppSettings& settings) = 0;
};

// What an update calls in other subsystems.
struct SettingsHooks {
  // Begins the remote backend client's transition. Unset: the state's
  // remote_backend_connect_lock alone serialises updates, and there is no
  // connection to retire.
  std::function<std::unique_ptr<SettingsTransition>()> begin_transition;
  // Start and swap of one Codex session. Unset: nothing is restarted.
  SessionRestartHooks restart_sessions;
  // Copies the saved settings into the engine configurations. Unset: nothing.
  std::function<void()> sync_engine_configs;
  // What a program does with settings once saved (the daemon takes its
  // active engine from them). Unset: nothing; not called when an update
  // failed or was rolled back.
  std::function<void(const types::AppSettings& saved)> after_save;
  // Tells every page that the settings changed, so that one holding an
  // older copy reads them again. Unset: nothing.
  std::function<void()> changed;
};

// What the settings commands use of the application's state.
struct SettingsState {
  // The saved settings and their file.
  core::Synchronized<types::AppSettings>& app_settings;
  const std::filesystem::path& settings_path;
  // Serialises settings changes with the daemon client's connects.
  std::mutex& connect_lock;
  // Held by every writer of the settings file across its read, change and
  // save (the state's settings_writer).
  std::mutex& writer;
  // Whose sessions restart after a change.
  core::Synchronized<storage::WorkspaceMap>& workspaces;
  SessionMap& sessions;
  // Told when a save found settings.json malformed and kept it aside.
  storage::SetAsideNotice file_set_aside;
  // Why the file could not be used at start; none when it could, and
  // none again once a save went through.
  core::Synchronized<std::optional<std::string>>& load_problem;
};

struct SettingsDeps {
  // The program's state; unset, the settings commands answer that it is not loaded.
  std::shared_ptr<SettingsState> state;
  SettingsHooks hooks;
};

Status register_settings(command_registry::Binder& binder, SettingsDeps deps);

}  // namespace tolvex::settings
