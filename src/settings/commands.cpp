#include "settings/commands.h"

#include <mutex>

#include "command_registry/dispatcher.h"
#include "settings/sanitize.h"
#include "settings/settings_core.h"
#include "state/app_state.h"

namespace tolvex::settings {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

namespace {

// Without the remote backend client: the connect lock serialises updates.
class ConnectLockTransition final : public SettingsTransition {
 public:
  explicit ConnectLockTransition(std::mutex& lock) : lock_(lock) {}
  void retire_for_settings(const types::AppSettings&) override {}

 private:
  std::lock_guard<std::mutex> lock_;
};

std::unique_ptr<SettingsTransition> begin_transition(state::AppState& state, const SettingsHooks& hooks) {
  if (hooks.begin_transition) return hooks.begin_transition(state);
  return std::make_unique<ConnectLockTransition>(state.remote_backend_connect_lock);
}

void apply_window_appearance(const CommandCall& call, const types::AppSettings& settings) {
  const auto& apply = call.services().apply_window_appearance;
  if (apply) apply(call.window_label(), resolve_window_theme_preference(settings));
}

// Puts the previous settings back after a failed session restart and answers
// the command's error.
std::string rollback_settings_and_reconcile_remote_backend(state::AppState& state, const SettingsHooks& hooks,
                                                           const types::AppSettings& previous,
                                                           const std::string& error) {
  auto transition = begin_transition(state, hooks);
  auto restored = restore_app_settings_core(previous, state.app_settings, state.settings_path);
  // Whatever the restore reached is what the connection must match.
  transition->retire_for_settings(state.app_settings.get());
  if (restored) return error;
  return error + " (rollback failed: " + restored.error() + ")";
}

CommandAnswer update_app_settings(CommandCall& call, const SettingsHooks& hooks) {
  auto next = TRY(call.param<types::AppSettings>("settings"));
  auto state = TRY(call.state());
  types::AppSettings previous;
  types::AppSettings saved;
  {
    auto transition = begin_transition(*state, hooks);
    previous = state->app_settings.get();
    saved = TRY(update_app_settings_core(std::move(next), state->app_settings, state->settings_path));
    transition->retire_for_settings(saved);
  }
  if (restart_fields_changed(previous, saved)) {
    auto restart = hooks.restart_sessions_for ? hooks.restart_sessions_for(call) : hooks.restart_sessions;
    if (auto restarted = restart_all_connected_sessions_core(*state, restart); !restarted)
      return Err(rollback_settings_and_reconcile_remote_backend(*state, hooks, previous, restarted.error()));
  }
  if (hooks.sync_engine_configs) hooks.sync_engine_configs(*state);
  apply_window_appearance(call, saved);
  return AnswerValue::of(saved);
}

}  // namespace

Status register_settings_commands(command_registry::CommandRegistry& registry, SettingsHooks hooks) {
  TRY(registry.add_async("get_app_settings", [](CommandCall& call) -> CommandAnswer {
    auto state = TRY(call.state());
    auto settings = settings_for_answer(state->app_settings.get());
    apply_window_appearance(call, settings);
    return AnswerValue::of(settings);
  }));
  TRY(registry.add_async("update_app_settings", [hooks = std::move(hooks)](CommandCall& call) -> CommandAnswer {
    return update_app_settings(call, hooks);
  }));
  return {};
}

}  // namespace tolvex::settings
