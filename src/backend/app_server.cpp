/*
 * Holds the state kept about one running child: the process, what it was started with, the pool it
 * reports to and why it was stopped. The constructor takes ownership of the child and reads its
 * process id once. The pool pointer and the shutdown source can change later, so each has its own
 * mutex and neither waits for a caller busy inside with_child.
 */
#include "backend/app_server.h"

namespace tolvex::backend {

std::string_view shutdown_source_label(RuntimeShutdownSource source) {
  switch (source) {
    case RuntimeShutdownSource::user_manual_shutdown: return "user_manual_shutdown";
    case RuntimeShutdownSource::manual_release: return "manual_release";
    case RuntimeShutdownSource::internal_replacement: return "internal_replacement";
    case RuntimeShutdownSource::stale_reuse_cleanup: return "stale_reuse_cleanup";
    case RuntimeShutdownSource::settings_restart: return "settings_restart";
    case RuntimeShutdownSource::app_exit: return "app_exit";
    case RuntimeShutdownSource::idle_eviction: return "idle_eviction";
    case RuntimeShutdownSource::manual_shutdown: return "manual_shutdown";
  }
  return "";
}

std::string_view shutdown_source_stale_reuse_text(RuntimeShutdownSource source) {
  switch (source) {
    case RuntimeShutdownSource::user_manual_shutdown: return "user-manual-shutdown-requested";
    case RuntimeShutdownSource::manual_release: return "manual-release-requested";
    case RuntimeShutdownSource::internal_replacement: return "internal-replacement-shutdown-requested";
    case RuntimeShutdownSource::stale_reuse_cleanup: return "stale-reuse-cleanup-shutdown-requested";
    case RuntimeShutdownSource::settings_restart: return "settings-restart-shutdown-requested";
    case RuntimeShutdownSource::app_exit: return "app-exit-shutdown-requested";
    case RuntimeShutdownSource::idle_eviction: return "idle-eviction-shutdown-requested";
    case RuntimeShutdownSource::manual_shutdown: return "manual-shutdown-requested";
  }
  return "";
}

WorkspaceSession::WorkspaceSession(types::WorkspaceEntry entry, std::unique_ptr<process::Child> child,
                                   std::string wrapper_kind, std::string resolved_bin, std::uint64_t started_at_ms)
    : entry_(std::move(entry)),
      child_(std::move(child)),
      wrapper_kind_(std::move(wrapper_kind)),
      resolved_bin_(std::move(resolved_bin)),
      started_at_ms_(started_at_ms) {
  // A null child or a pid of 0 or below leaves the id empty. The number stays after the child is
  // given up.
  if (child_ && child_->pid() > 0) process_id_ = static_cast<std::uint32_t>(child_->pid());
}

WorkspaceSession::~WorkspaceSession() = default;

void WorkspaceSession::attach_runtime_manager(std::shared_ptr<AppServerRuntimePool> manager) {
  // Declared outside the locked block so that an earlier pool is released after the mutex is free.
  // Its destructor may run here, and a call back into runtime_manager() under the lock would
  // deadlock.
  std::shared_ptr<AppServerRuntimePool> old;
  {
    std::lock_guard lock(runtime_manager_mutex_);
    old = std::exchange(runtime_manager_, std::move(manager));
  }
}

// Hands out a shared copy, so the pool stays alive for the caller even if another is attached
// meanwhile.
std::shared_ptr<AppServerRuntimePool> WorkspaceSession::runtime_manager() const {
  std::lock_guard lock(runtime_manager_mutex_);
  return runtime_manager_;
}

bool WorkspaceSession::record_shutdown_source(RuntimeShutdownSource source) {
  std::lock_guard lock(shutdown_source_mutex_);
  // Once idle_eviction is recorded, a later app_exit gets false and idle_eviction stays.
  if (shutdown_source_) return false;
  shutdown_source_ = source;
  return true;
}

std::optional<RuntimeShutdownSource> WorkspaceSession::shutdown_source() const {
  std::lock_guard lock(shutdown_source_mutex_);
  return shutdown_source_;
}

}  // namespace tolvex::backend
