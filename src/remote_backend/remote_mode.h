#pragma once
// When the daemon connection is used, and when it must go.
//
// is_remote_mode() is the switch a command handler with a remote counterpart
// asks first. The settings transition keeps the live connection consistent
// with the settings; the settings command uses it like this:
//
//   auto transition = remote_backend::begin_remote_backend_settings_transition(state);
//   ... replace the settings in memory and in settings.json ...
//   transition.retire_for_settings(new_settings);
//   // dropping `transition` lets connects and calls go on
//
// While a transition exists no connection can be opened and no request can be
// sent on the live connection.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "remote_backend/remote_backend.h"

namespace tolvex::remote_backend {

// Whether the settings' backend mode is "remote".
bool is_remote_mode(const RemoteState& state);

enum class RemoteBackendRetireReason { EndpointChanged, LocalMode };
// "endpoint_changed" or "local_mode": the exit reason of remote terminals.
std::string_view retire_reason_text(RemoteBackendRetireReason reason);

// Why a connection to `endpoint` must go under the new settings, if it must.
std::optional<RemoteBackendRetireReason> remote_backend_retire_reason(const RemoteBackendEndpoint& endpoint,
                                                                      const types::AppSettings& settings);

class RemoteBackendSettingsTransition {
 public:
  RemoteBackendSettingsTransition(RemoteBackendSettingsTransition&&) noexcept;
  RemoteBackendSettingsTransition& operator=(RemoteBackendSettingsTransition&&) = delete;
  ~RemoteBackendSettingsTransition();

  // Retires the live connection when the new settings no longer point at it
  // (another host or token, or local mode); keeps it otherwise.
  void retire_for_settings(const types::AppSettings& new_settings);

 private:
  friend RemoteBackendSettingsTransition begin_remote_backend_settings_transition(const RemoteState& state);
  explicit RemoteBackendSettingsTransition(const RemoteState& state);

  core::Synchronized<std::shared_ptr<RemoteBackend>>* backend_;
  std::unique_lock<std::mutex> transition_;
  // Holds the live connection's call lock exclusively; the shared pointer
  // keeps the lock valid even if the connection goes away meanwhile.
  std::shared_ptr<std::shared_mutex> call_lock_;
  std::unique_lock<std::shared_mutex> call_guard_;
};

// Waits for a connect in progress and for requests being sent on the live
// connection, then holds both off until the transition is dropped.
RemoteBackendSettingsTransition begin_remote_backend_settings_transition(const RemoteState& state);

}  // namespace tolvex::remote_backend
