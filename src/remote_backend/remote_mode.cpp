/*
 * Decides whether a daemon connection still fits the settings and holds connects and calls off
 * while they change. A transition takes the connect lock, then the live connection's call lock,
 * the same order a reconnect uses, so the two cannot deadlock. Retiring happens while both are
 * held.
 */
#include "remote_backend/remote_mode.h"

#include "types/app_settings.h"

namespace tolvex::remote_backend {

bool is_remote_mode(const RemoteState& state) {
  return state.app_settings.with(
      [](const types::AppSettings& settings) { return settings.backend_mode == types::BackendMode::Remote; });
}

std::string_view retire_reason_text(RemoteBackendRetireReason reason) {
  return reason == RemoteBackendRetireReason::LocalMode ? "local_mode" : "endpoint_changed";
}

std::optional<RemoteBackendRetireReason> remote_backend_retire_reason(const RemoteBackendEndpoint& endpoint,
                                                                      const types::AppSettings& settings) {
  // Tested first: when mode and host change together, the reason is local mode.
  if (settings.backend_mode != types::BackendMode::Remote) return RemoteBackendRetireReason::LocalMode;
  if (RemoteBackendConfig::from_settings(settings).endpoint != endpoint)
    return RemoteBackendRetireReason::EndpointChanged;
  return std::nullopt;
}

RemoteBackendSettingsTransition::RemoteBackendSettingsTransition(const RemoteState& state)
    : backend_(&state.backend), transition_(state.connect_lock) {
  if (auto live = state.backend.get()) {
    call_lock_ = live->call_lock();
    // Waits for calls that are registering or sending. Calls awaiting a reply have let go of this
    // lock and do not delay it.
    call_guard_ = std::unique_lock(*call_lock_);
  }
}

// The moved-from locks own nothing, so the other object's destructor releases nothing.
RemoteBackendSettingsTransition::RemoteBackendSettingsTransition(RemoteBackendSettingsTransition&& other) noexcept
    : backend_(other.backend_),
      transition_(std::move(other.transition_)),
      call_lock_(std::move(other.call_lock_)),
      call_guard_(std::move(other.call_guard_)) {}

RemoteBackendSettingsTransition::~RemoteBackendSettingsTransition() {
  // The transition lock first, then the call guard.
  if (transition_.owns_lock()) transition_.unlock();
  if (call_guard_.owns_lock()) call_guard_.unlock();
}

void RemoteBackendSettingsTransition::retire_for_settings(const types::AppSettings& new_settings) {
  std::shared_ptr<RemoteBackend> retiring;
  {
    auto live = backend_->get();
    if (!live) return;
    if (!remote_backend_retire_reason(live->endpoint(), new_settings)) return;
    retiring = live;
    // Cleared under the connect lock, so no new connection can slip in between reading and
    // clearing; the local pointer keeps the old one alive for retiring.
    backend_->set(nullptr);
  }
  retiring->deactivate();
  // The remote Claude terminals are retired by their own client, which the
  // program's settings transition calls next with the same settings.
  retiring->retire(true);
}

RemoteBackendSettingsTransition begin_remote_backend_settings_transition(const RemoteState& state) {
  return RemoteBackendSettingsTransition(state);
}

}  // namespace tolvex::remote_backend
