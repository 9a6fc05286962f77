#pragma once
// The Codex session service: one object per program that turns a workspace
// and a provider profile into a healthy running `codex app-server` session.
// A running session is reused when it has no reason against reuse and answers
// a health probe; otherwise it is stopped and a new child is spawned, one per
// runtime key at a time through the runtime pool's acquire gate, and
// registered in the sessions map and the pool.
//
// Hook-safe mode (thread-start fallback) never reuses: it replaces an idle
// child with one started non-interactively, so the project's session hooks
// do not run.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codex_threads/codex_core.h"
#include "codex_threads/thread_ops.h"
#include "core/result.h"
#include "core/sync.h"
#include "types/app_settings.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::event_sink {
class EventSink;
}
namespace tolvex::runtime {
class RuntimeManager;
}

namespace tolvex::codex_threads {

inline constexpr std::string_view kEnsureSource = "ensure-runtime-ready";
inline constexpr std::string_view kHookSafeSource = "codex-sessionstart-hook-safe-fallback";

// What one child is started with.
struct CodexLaunch {
  std::optional<std::string> codex_bin;
  std::optional<std::string> args;
  std::optional<std::string> codex_home;
  bool non_interactive = false;
  double auto_compaction_threshold_percent = 92.0;
  bool auto_compaction_enabled = true;
};
using CodexSpawner = std::function<Result<SessionPtr>(const types::WorkspaceEntry& entry, const CodexLaunch& launch)>;

// Spawns with the console hidden and the developer-instructions hint on; each
// session's events go to a sink from make_sink. The handshake reports
// `client_version` when given, else the codex program's own.
CodexSpawner codex_spawner(std::function<std::shared_ptr<event_sink::EventSink>()> make_sink,
                           std::optional<std::string> client_version = std::nullopt);

// Both trimmed, blank as absent: "base extra", or whichever is present.
std::optional<std::string> merge_codex_args(const std::optional<std::string>& base,
                                            const std::optional<std::string>& extra);

struct CodexSessionServiceDeps {
  std::shared_ptr<const WorkspaceTable> workspaces;
  std::shared_ptr<SessionMap> sessions;
  std::shared_ptr<core::Synchronized<types::AppSettings>> settings;
  std::shared_ptr<runtime::RuntimeManager> pool;  // may be null
  CodexSpawner spawn;
  // Unset: the provider store's own.
  std::function<Result<vendors::provider_profile::CodexProviderProfile>(const std::optional<std::string>&)>
      resolve_profile;
  std::function<Result<std::optional<vendors::provider_profile::MaterializedCodexProviderProfile>>(
      const vendors::provider_profile::CodexProviderProfile&)>
      materialize;
  // The session catalog's provider bindings of threads; unset: every thread
  // runs on the default profile and a binding is kept nowhere.
  std::function<std::string(std::string_view workspace_id, std::string_view thread_id)> thread_provider;
  std::function<Status(std::string_view workspace_id, std::string_view thread_id, std::string_view profile_id)>
      record_provider_binding;
};

class CodexSessionService {
 public:
  explicit CodexSessionService(CodexSessionServiceDeps deps);

  Result<SessionPtr> ensure_codex_session(const std::string& workspace_id);
  Result<SessionPtr> ensure_codex_session_for_provider(const std::string& workspace_id,
                                                       const std::optional<std::string>& profile_id);
  Result<SessionPtr> ensure_codex_session_without_session_hooks_for_provider(
      const std::string& workspace_id, const std::optional<std::string>& profile_id);

  SessionMap& sessions() { return *deps_.sessions; }
  // The setting codexModeEnforcementEnabled as it is now.
  bool mode_enforcement_enabled() const {
    return deps_.settings->with([](const types::AppSettings& s) { return s.codex_mode_enforcement_enabled; });
  }
  const WorkspaceTable& workspaces() const { return *deps_.workspaces; }
  types::AppSettings settings() const { return deps_.settings->get(); }
  // The provider profile the catalog binds the thread to, else "__disk__".
  std::string thread_provider_profile_id(std::string_view workspace_id, std::string_view thread_id) const;
  Status record_provider_binding(std::string_view workspace_id, std::string_view thread_id,
                                 std::string_view profile_id) const;
  runtime::RuntimeManager* pool() const { return deps_.pool.get(); }

 private:
  Result<SessionPtr> acquire(const std::string& workspace_id, const std::optional<std::string>& profile_id,
                             bool hook_safe);
  // The stored session when it may be reused (null after stopping one that may
  // not); hook-safe: null after stopping an idle one.
  Result<SessionPtr> reusable(const std::string& key, std::string_view source, bool hook_safe,
                              const std::string& workspace_id);

  CodexSessionServiceDeps deps_;
};

}  // namespace tolvex::codex_threads
