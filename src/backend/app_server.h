#pragma once
// One running `codex app-server` child of a workspace and what the
// application keeps about it.
//
// Shared by the application state, the session's own reader threads and every
// caller that sends it requests; freed with its last holder.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_server_runtime_pool.h"
#include "core/process.h"
#include "types/workspace.h"

namespace tolvex::backend {

// Why the application itself stopped a runtime. A session records at most one:
// the first recorded stays.
enum class RuntimeShutdownSource {
  user_manual_shutdown,
  manual_release,
  internal_replacement,
  stale_reuse_cleanup,
  settings_restart,
  app_exit,
  idle_eviction,
  manual_shutdown,
};

// "user_manual_shutdown", ...: the label used in messages and "runtime/ended".
std::string_view shutdown_source_label(RuntimeShutdownSource source);
// "user-manual-shutdown-requested", ...: why a session may not be reused.
std::string_view shutdown_source_stale_reuse_text(RuntimeShutdownSource source);

class WorkspaceSession {
 public:
  // The record of a child spawned a moment ago; `started_at_ms` was taken just
  // before the spawn. The child's process id is read now.
  WorkspaceSession(types::WorkspaceEntry entry, std::unique_ptr<process::Child> child, std::string wrapper_kind,
                   std::string resolved_bin, std::uint64_t started_at_ms);
  ~WorkspaceSession();
  WorkspaceSession(const WorkspaceSession&) = delete;
  WorkspaceSession& operator=(const WorkspaceSession&) = delete;

  const types::WorkspaceEntry& entry() const { return entry_; }
  const std::string& workspace_id() const { return entry_.id; }
  const std::string& wrapper_kind() const { return wrapper_kind_; }
  const std::string& resolved_bin() const { return resolved_bin_; }
  std::optional<std::uint32_t> process_id() const { return process_id_; }
  std::uint64_t started_at_ms() const { return started_at_ms_; }

  // The child, under its lock: the exit poll holds it for one query, the pool
  // while it terminates the child. Null once the child has been given up.
  template <class F>
  decltype(auto) with_child(F&& fn) {
    std::lock_guard lock(child_mutex_);
    return std::forward<F>(fn)(child_);
  }

  // The runtime pool this session reports to; attaching replaces any earlier.
  void attach_runtime_manager(std::shared_ptr<AppServerRuntimePool> manager);
  std::shared_ptr<AppServerRuntimePool> runtime_manager() const;

  // Records why the application stops this runtime, unless a source is already
  // recorded; answers whether this one was recorded.
  bool record_shutdown_source(RuntimeShutdownSource source);
  std::optional<RuntimeShutdownSource> shutdown_source() const;

  std::atomic<bool> shutdown_requested{false};
  std::atomic<bool> active_work_at_shutdown{false};
  std::atomic<bool> runtime_end_emitted{false};

 private:
  types::WorkspaceEntry entry_;
  mutable std::mutex child_mutex_;
  std::unique_ptr<process::Child> child_;
  std::string wrapper_kind_;
  std::string resolved_bin_;
  std::optional<std::uint32_t> process_id_;
  std::uint64_t started_at_ms_ = 0;

  mutable std::mutex runtime_manager_mutex_;
  std::shared_ptr<AppServerRuntimePool> runtime_manager_;
  mutable std::mutex shutdown_source_mutex_;
  std::optional<RuntimeShutdownSource> shutdown_source_;
};

}  // namespace tolvex::backend
