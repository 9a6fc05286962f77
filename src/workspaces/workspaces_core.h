#pragma once
// The workspace registry as both programs hold it: the workspace map, the
// Codex session map, the settings, workspaces.json and the pool, with the
// lookups every workspace-scoped operation starts with, the listing and the
// display-name rules, adding and connecting workspaces.
//
// Where both maps are locked, the workspace map is taken first. Neither map
// is locked while git runs or a session starts.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::backend::app_server {
class WorkspaceSession;
}
namespace tolvex::runtime {
class RuntimeManager;
}

namespace tolvex::workspaces {

using SharedWorkspaceMap = core::Synchronized<storage::WorkspaceMap>;
using SessionPtr = std::shared_ptr<backend::app_server::WorkspaceSession>;
using SessionMap = core::Synchronized<std::map<std::string, SessionPtr>>;
// Starts a Codex session for an entry (its parent for a worktree's fallbacks)
// with the launch inputs the settings give; the desktop's reports to the pool.
using SpawnHook = std::function<Result<SessionPtr>(const types::WorkspaceEntry& entry,
                                                   const types::WorkspaceEntry* parent,
                                                   const types::AppSettings& settings)>;

// What the workspace cores work on. The program builds one over its state
// and keeps it while commands run.
struct Registry {
  SharedWorkspaceMap& workspaces;
  SessionMap& sessions;
  core::Synchronized<types::AppSettings>& settings;
  std::filesystem::path storage_path;  // workspaces.json
  std::filesystem::path data_dir;      // holds worktrees/ and worktree-setup/
  std::shared_ptr<runtime::RuntimeManager> pool;  // may be null
  SpawnHook spawn;
  // Called after every change of the workspace map (the desktop re-syncs the
  // folders its asset protocol serves); may be empty.
  std::function<void()> changed;
  // Called when a commit found workspaces.json malformed and kept it aside
  // (as `kept`) before writing the held list; the page is told. May be empty.
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& kept)> list_set_aside;

  // Serialises commits of the map (see workspace_snapshot.h).
  std::mutex commit_lock;
  // Settings updates of one workspace, one at a time.
  core::Synchronized<std::map<std::string, std::shared_ptr<std::mutex>>> settings_locks;
};

struct WorkspaceAndParent {
  types::WorkspaceEntry entry;
  // The entry named by `parent_id`, when it has one and it is registered.
  std::optional<types::WorkspaceEntry> parent;
};

// A copy of the workspace's entry and of its parent's; "workspace not found".
Result<WorkspaceAndParent> resolve_workspace_and_parent(const SharedWorkspaceMap& workspaces,
                                                        const std::string& workspace_id);

// The workspace's folder as stored, unchecked; "workspace not found".
Result<std::string> resolve_workspace_root(const SharedWorkspaceMap& workspaces, const std::string& workspace_id);

// The last component of the path ("Workspace" when there is none), then the
// display-name rule.
std::string workspace_name_from_path(std::string_view path);
// The product's own folder names show as the product's short name.
std::string normalize_workspace_display_name(std::string_view name, std::string_view path);
// Absent engineType counts as Codex.
bool is_codex_engine(const types::WorkspaceEntry& entry);
bool has_session(SessionMap& sessions, const std::string& workspace_id);
// A Codex workspace is connected while its session runs; the other engines
// start a process per turn, so theirs always are.
bool workspace_connected(SessionMap& sessions, const types::WorkspaceEntry& entry);

// Sorted by sortOrder (absent last), display name, id.
std::vector<types::WorkspaceInfo> list_workspaces_core(Registry& registry);

// A workspace folder named by outside text, trimmed: "Workspace path cannot
// be empty.", "Workspace path is invalid." (a NUL, which the system calls
// would stop at), "Workspace path must be absolute." (a relative path would
// land beside the program).
Result<std::string> absolute_workspace_path(std::string_view text);

// A workspace's own Codex program as stored: a NUL (which the spawn would
// refuse only at the next start) is "Codex executable path is invalid."; a
// relative path is refused as every stored program is (storage/stored_values.h).
Status check_codex_bin(const std::optional<std::string>& codex_bin);

// False for a path holding a NUL: it names no file.
bool is_workspace_path_dir_core(const std::string& path);
// The folder at an absolute path (absolute_workspace_path), with its parents.
Status ensure_workspace_path_dir_core(const std::string& path);

// The Codex road of adding: an existing main entry of the same folder key is
// answered as it is; otherwise the session starts first and the entry is
// registered only when its write succeeded.
// The folder a new workspace names: "Workspace path must be absolute.", or
// "Workspace path must be a folder." when it is not an existing folder.
Status check_new_workspace_path(const std::string& path);
Result<types::WorkspaceInfo> add_workspace_core(Registry& registry, const std::string& path,
                                                const std::optional<std::string>& codex_bin);
// The Claude, Gemini and OpenCode road: no process; `installed` says whether
// the engine's program was found.
Result<types::WorkspaceInfo> add_workspace_for_cli_engine(Registry& registry, std::string_view engine,
                                                          const std::string& path,
                                                          const std::optional<std::string>& codex_bin,
                                                          const std::function<bool(std::string_view)>& installed);

// A healthy session is kept; a stale one is stopped and replaced, one start
// per workspace at a time through the pool's gate.
Status connect_workspace_core(Registry& registry, const std::string& workspace_id, const std::string& source,
                              bool automatic_recovery);
// Stops the workspace's session, keeping the entry; never fails.
void disconnect_workspace_session_core(Registry& registry, const std::string& workspace_id);

}  // namespace tolvex::workspaces
