/*
 * Looks up, lists, adds, connects and disconnects workspaces held in a shared Registry. Adding
 * checks the path and the executable first, then saves through commit_workspace_changes; a codex
 * workspace also gets a session, spawned before the save and installed after it. Other engines get
 * no session when added and count as connected. Connecting keeps a stored session that answers a
 * health probe and otherwise spawns one, going through the runtime pool when the registry has one.
 */
#include "workspaces/workspaces_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "backend/app_server/session.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "storage/stored_values.h"
#include "workspaces/workspace_snapshot.h"

namespace tolvex::workspaces {

namespace fs = std::filesystem;
namespace lifecycle = runtime::session_lifecycle;
using backend::app_server::RuntimeShutdownSource;

// Entry and parent are read in one visit to the map, so they belong to the same state of it. A
// parent id that is not in the map leaves the parent absent and is not an error.
Result<WorkspaceAndParent> resolve_workspace_and_parent(const SharedWorkspaceMap& workspaces,
                                                        const std::string& workspace_id) {
  return workspaces.with([&](const storage::WorkspaceMap& map) -> Result<WorkspaceAndParent> {
    auto found = map.find(workspace_id);
    if (found == map.end()) return Err("workspace not found");
    WorkspaceAndParent answer{.entry = found->second, .parent = std::nullopt};
    if (found->second.parent_id) {
      auto parent = map.find(*found->second.parent_id);
      if (parent != map.end()) answer.parent = parent->second;
    }
    return answer;
  });
}

Result<std::string> resolve_workspace_root(const SharedWorkspaceMap& workspaces, const std::string& workspace_id) {
  return workspaces.with([&](const storage::WorkspaceMap& map) -> Result<std::string> {
    auto found = map.find(workspace_id);
    if (found == map.end()) return Err("workspace not found");
    return found->second.path;
  });
}

namespace {

// The path library's file name: trailing separators ignored; none for a
// root or a last component of "..".
std::optional<std::string> last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  if (name == ".") return std::nullopt;
  return std::string(name);
}

bool valid_utf8(std::string_view text) { return unicode::to_valid_utf8(text) == text; }

bool iequals(std::string_view a, std::string_view b) { return core::ascii_lower(a) == core::ascii_lower(b); }

}  // namespace

// The folder counts as much as the given name: Demo at /src/TOLVEX/ is shown as tolvex. ASCII case
// is ignored, and a folder name that is not valid UTF-8 is treated as empty, which leaves the
// given name to decide.
std::string normalize_workspace_display_name(std::string_view name, std::string_view path) {
  auto last = last_component(path);
  std::string folder = last && valid_utf8(*last) ? *last : std::string();
  if (iequals(name, "tovarine") || iequals(folder, "tovarine")) return "tolvex";
  if (iequals(name, "tolvex") || iequals(folder, "tolvex")) return "tolvex";
  return std::string(name);
}

std::string workspace_name_from_path(std::string_view path) {
  auto last = last_component(path);
  std::string name = last && valid_utf8(*last) ? *last : "Workspace";
  return normalize_workspace_display_name(name, path);
}

bool is_codex_engine(const types::WorkspaceEntry& entry) {
  const auto& engine = entry.settings.engine_type;
  return !engine || iequals(*engine, "codex");
}

bool has_session(SessionMap& sessions, const std::string& workspace_id) {
  return sessions.with([&](const auto& map) { return map.contains(workspace_id); });
}

// Only codex workspaces depend on the session map; for other engines no lookup is made.
bool workspace_connected(SessionMap& sessions, const types::WorkspaceEntry& entry) {
  return !is_codex_engine(entry) || has_session(sessions, entry.id);
}

std::vector<types::WorkspaceInfo> list_workspaces_core(Registry& registry) {
  std::vector<types::WorkspaceInfo> list;
  registry.workspaces.with([&](const storage::WorkspaceMap& map) {
    // Both maps are held together, workspaces outside and sessions inside, so entries and
    // connected flags match one moment. Nesting them the other way round elsewhere would risk a
    // deadlock.
    registry.sessions.with([&](const auto& sessions) {
      for (const auto& [id, entry] : map) {
        bool connected = is_codex_engine(entry) ? sessions.contains(id) : true;
        auto info = types::WorkspaceInfo::from_entry(entry, connected);
        // Only the answer gets the display name; the stored entry keeps its own. The sort below
        // therefore compares names as shown.
        info.name = normalize_workspace_display_name(entry.name, entry.path);
        list.push_back(std::move(info));
      }
    });
  });
  static constexpr auto kLast = std::numeric_limits<std::uint32_t>::max();
  std::ranges::stable_sort(list, [](const types::WorkspaceInfo& a, const types::WorkspaceInfo& b) {
    auto oa = a.settings.sort_order.value_or(kLast), ob = b.settings.sort_order.value_or(kLast);
    if (oa != ob) return oa < ob;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  return list;
}

namespace {

// System calls read a path up to its first NUL, so /work followed by NUL and x would be tested as
// /work while the longer text was kept.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

// The answer is trimmed but not resolved: links and .. parts stay as typed, and the folder need
// not exist.
Result<std::string> absolute_workspace_path(std::string_view text) {
  std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) return Err("Workspace path cannot be empty.");
  if (holds_nul(trimmed)) return Err("Workspace path is invalid.");
  if (!fs::path(trimmed).is_absolute()) return Err("Workspace path must be absolute.");
  return trimmed;
}

Status check_codex_bin(const std::optional<std::string>& codex_bin) {
  if (codex_bin && holds_nul(*codex_bin)) return Err("Codex executable path is invalid.");
  TRY(storage::check_program_setting("codexBin", codex_bin));
  return storage::check_program_on_disk("codexBin", codex_bin);
}

bool is_workspace_path_dir_core(const std::string& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Status ensure_workspace_path_dir_core(const std::string& text) {
  auto path = TRY(absolute_workspace_path(text));
  if (is_workspace_path_dir_core(path)) return {};
  // A stat that succeeds here means something other than a folder holds the name. A failure goes
  // on to create_directories, which makes missing parents too and reports why it could not.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return Err("Workspace path exists but is not a folder.");
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return Errf("Failed to create workspace folder: {}", core::os_error_text(ec));
  return {};
}

namespace {

types::WorkspaceEntry new_main_entry(const std::string& path, const std::optional<std::string>& codex_bin) {
  types::WorkspaceEntry entry;
  entry.id = new_workspace_id();
  entry.name = workspace_name_from_path(path);
  entry.path = path;
  entry.codex_bin = codex_bin;
  entry.kind = types::WorkspaceKind::Main;
  return entry;
}

}  // namespace

Status check_new_workspace_path(const std::string& path) {
  // A relative folder would be found from whatever folder the program runs
  // in, and "rel", "./rel" and "rel/../rel" would be three workspaces.
  if (!unicode::trim(path).empty() && !fs::path(path).is_absolute()) return Err("Workspace path must be absolute.");
  if (!is_workspace_path_dir_core(path)) return Err("Workspace path must be a folder.");
  return {};
}

Result<types::WorkspaceInfo> add_workspace_core(Registry& registry, const std::string& path,
                                                const std::optional<std::string>& codex_bin) {
  TRY(check_new_workspace_path(path));
  TRY(check_codex_bin(codex_bin));
  // Adding a folder again answers the workspace already registered; no session starts, and the
  // codex_bin passed in is checked but not stored.
  if (auto existing = find_main_by_path_key(registry, path)) return *existing;
  auto entry = new_main_entry(path, codex_bin);
  auto settings = registry.settings.get();
  // Spawned before anything is saved, so a codex that does not start leaves no workspace behind.
  auto session = TRY(registry.spawn(entry, nullptr, settings));
  auto written = commit_workspace_changes(registry, {entry}, {});
  // The session is not in the session map yet, so after a failed save it has to be ended here.
  if (!written) {
    (void)lifecycle::terminate_workspace_session_with_shutdown_source(*session, RuntimeShutdownSource::internal_replacement,
                                                                      registry.pool.get());
    return Err(written.error());
  }
  TRY(lifecycle::replace_workspace_session(registry.sessions, entry.id, session, "workspace-add", registry.pool.get()));
  return types::WorkspaceInfo::from_entry(entry, true);
}

// Registers a workspace without spawning a session; the answer still says connected, as
// workspace_connected does for engines other than codex. The installed test comes after the
// settings, so a disabled gemini or opencode is refused without calling it, and a failed check
// leaves nothing saved.
Result<types::WorkspaceInfo> add_workspace_for_cli_engine(Registry& registry, std::string_view engine,
                                                          const std::string& path,
                                                          const std::optional<std::string>& codex_bin,
                                                          const std::function<bool(std::string_view)>& installed) {
  TRY(check_new_workspace_path(path));
  TRY(check_codex_bin(codex_bin));
  if (engine == "codex") return Err("Unsupported CLI engine: Codex");
  auto settings = registry.settings.get();
  if (engine == "gemini" && !settings.gemini_enabled) return Err("Gemini CLI is disabled in CLI validation settings");
  if (engine == "opencode" && !settings.opencode_enabled)
    return Err("OpenCode CLI is disabled in CLI validation settings");
  if (!installed(engine)) return Errf("CLI_NOT_FOUND:{}", engine);
  auto entry = new_main_entry(path, codex_bin);
  entry.settings.engine_type = std::string(engine);
  TRY(commit_workspace_changes(registry, {entry}, {}));
  return types::WorkspaceInfo::from_entry(entry, true);
}

// Without a pool the session is taken out of the map first and terminated after the map is
// released, so the shutdown does not block other users of the map and they cannot pick up a
// session that is ending. The outcome of the shutdown is dropped on both paths.
void disconnect_workspace_session_core(Registry& registry, const std::string& workspace_id) {
  if (registry.pool) {
    (void)lifecycle::stop_workspace_session_with_source(registry.sessions, workspace_id,
                                                        RuntimeShutdownSource::manual_release, registry.pool.get());
    return;
  }
  auto session = registry.sessions.with([&](auto& map) -> SessionPtr {
    auto it = map.find(workspace_id);
    if (it == map.end()) return nullptr;
    auto taken = std::move(it->second);
    map.erase(it);
    return taken;
  });
  if (session)
    (void)lifecycle::terminate_workspace_session_with_shutdown_source(*session, RuntimeShutdownSource::manual_release,
                                                                      nullptr);
}

// The steps are local functions so that both paths share them: without a pool they run in turn,
// with one they are handed to acquire_runtime. Without a pool a healthy session ends the work at
// look_up, while a stale one leads through disconnect, spawn and install.
Status connect_workspace_core(Registry& registry, const std::string& workspace_id, const std::string& source,
                              bool automatic_recovery) {
  auto found = TRY(resolve_workspace_and_parent(registry.workspaces, workspace_id));
  auto* pool = registry.pool.get();
  constexpr std::string_view kStale = "stale existing session failed health probe during connect";
  auto stored = [&]() -> SessionPtr {
    return registry.sessions.with([&](auto& map) -> SessionPtr {
      auto it = map.find(workspace_id);
      return it == map.end() ? nullptr : it->second;
    });
  };
  // The session kept when it answers the probe; a stale one is stopped.
  auto look_up = [&]() -> Result<SessionPtr> {
    // The pointer is taken out of the map before the probe, so waiting for an answer does not hold
    // the map.
    auto session = stored();
    if (!session) return SessionPtr{};
    auto probe = session->probe_health(backend::app_server::kProbeTimeout.get());
    if (probe) return session;
    log::warn("[connect_workspace_core] stale session detected for workspace {}: {}", workspace_id, probe.error());
    if (pool) pool->note_probe_failure(workspace_id, "codex", kStale, source);
    disconnect_workspace_session_core(registry, workspace_id);
    // Only automatic recovery is recorded for the back-off. An error from the record is returned
    // in place of the empty answer that would lead to a spawn.
    if (pool && automatic_recovery)
      TRY(pool->record_recovery_failure_with_backoff("codex", workspace_id, source, std::string(kStale)));
    return SessionPtr{};
  };
  auto spawn = [&]() -> Result<SessionPtr> {
    // Resolved again because the workspace may have been edited or removed since the first lookup;
    // a removed one fails with workspace not found and nothing is spawned.
    auto now = TRY(resolve_workspace_and_parent(registry.workspaces, workspace_id));
    auto settings = registry.settings.get();
    // The parent pointer leads into now, so it is good only until this function returns.
    return registry.spawn(now.entry, now.parent ? &*now.parent : nullptr, settings);
  };
  auto install = [&](SessionPtr session) -> Status {
    return lifecycle::replace_workspace_session(registry.sessions, workspace_id, std::move(session), source, pool);
  };
  if (!pool) {
    if (TRY(look_up())) return {};
    return install(TRY(spawn()));
  }
  lifecycle::AcquireRequest request;
  request.source = source;
  request.timeout_error = "timed out waiting for concurrent runtime acquire during connect";
  request.automatic_recovery = automatic_recovery;
  // The steps capture this function's locals by reference, so they must not be called after it
  // returns. registered only reads the map, while look_up probes and may stop the session.
  lifecycle::AcquireSteps steps;
  steps.look_up = look_up;
  steps.registered = stored;
  steps.spawn = spawn;
  steps.install = install;
  TRY(lifecycle::acquire_runtime(*pool, found.entry, request, steps));
  return {};
}

}  // namespace tolvex::workspaces
