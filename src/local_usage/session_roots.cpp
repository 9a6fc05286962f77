/*
 * Builds the ordered list of Codex session folders to scan, for one workspace path or for the
 * whole registry. Each Codex home gives a "sessions" and an "archived_sessions" root; homes come
 * from registry entries, the default home and the provider homes under the app's folder. The lists
 * are merged through push_unique_session_roots with one shared set, so the first source to name a
 * folder decides its place. Trouble reading the provider homes becomes a diagnostic beside the
 * roots, not a failure.
 */
#include "local_usage/session_roots.h"
#include "session_logs/paths.h"

#include <algorithm>

#include "app_paths/app_paths.h"
#include "codex/home.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "local_usage/value_readers.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;

std::optional<fs::path> workspace_codex_home(const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent) {
  return codex::home::resolve_workspace_codex_home(entry, parent);
}

std::vector<fs::path> resolve_codex_sessions_roots(const std::optional<fs::path>& home) {
  // An absent home falls back to the default one, so a path that no workspace matches still gets
  // roots. The list is empty only when there is no default home either.
  auto chosen = home ? home : codex::home::resolve_default_codex_home();
  if (!chosen) return {};
  return {*chosen / "sessions", *chosen / "archived_sessions"};
}

void push_unique_session_roots(std::vector<fs::path>& roots, std::set<std::string>& taken,
                               std::vector<fs::path> candidates) {
  for (auto& candidate : candidates) {
    // The normalized text is only the key for comparing; the root keeps its own spelling. The set
    // must be passed on with the same list from call to call, or folders added earlier would be
    // added again.
    if (taken.insert(normalize_posix_workspace_match_path(path_text(candidate))).second) {
      roots.push_back(std::move(candidate));
    }
  }
}

std::pair<std::vector<fs::path>, std::vector<std::string>> resolve_managed_codex_provider_session_roots_from_root(
    const fs::path& app_home) {
  std::vector<fs::path> roots;
  std::vector<std::string> diagnostics;
  fs::path folder = app_home / "codex-provider-homes";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist yields neither roots nor a diagnostic; any other failure to
    // open it yields one diagnostic and no roots.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return {{}, {"codex-provider-homes-unreadable:" + path_text(folder) + ":" + core::os_error_text(ec)}};
  }
  std::vector<fs::path> homes;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      diagnostics.push_back("codex-provider-home-entry-unreadable:" + path_text(folder) + ":" + core::os_error_text(ec));
      break;
    }
    std::error_code type_ec;
    // symlink_status does not follow links, so a symbolic link to a directory is not taken as a
    // provider home.
    auto status = it->symlink_status(type_ec);
    if (type_ec) {
      diagnostics.push_back("codex-provider-home-type-unreadable:" + path_text(it->path()) + ":" +
                            core::os_error_text(type_ec));
      // One entry whose type cannot be read is reported and skipped; the others still count.
      continue;
    }
    if (fs::is_directory(status)) homes.push_back(it->path());
  }
  // Directory iteration has no defined order. Sorting makes the order of the roots repeatable,
  // which matters because the first of two equal roots is the one kept.
  std::sort(homes.begin(), homes.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const auto& home : homes) {
    roots.push_back(home / "sessions");
    roots.push_back(home / "archived_sessions");
  }
  return {std::move(roots), std::move(diagnostics)};
}

std::pair<std::vector<fs::path>, std::vector<std::string>> resolve_managed_codex_provider_session_roots() {
  auto home = app_paths::app_home_dir();
  // Without an app home the scan goes on with the other roots, and the reason travels in the
  // diagnostics.
  if (!home) return {{}, {"codex-provider-homes-unavailable: " + home.error()}};
  return resolve_managed_codex_provider_session_roots_from_root(*home);
}

namespace {

const types::WorkspaceEntry* parent_of(const storage::WorkspaceMap& registry, const types::WorkspaceEntry& entry) {
  // Null stands both for an entry without a parent and for a parent id that is not in the
  // registry.
  if (!entry.parent_id) return nullptr;
  auto it = registry.find(*entry.parent_id);
  return it == registry.end() ? nullptr : &it->second;
}

std::optional<fs::path> codex_home_for_path(const storage::WorkspaceMap& registry, const std::string& path) {
  const types::WorkspaceEntry* best = nullptr;
  for (const auto& [id, entry] : registry) {
    if (!path_matches_workspace(path, entry.path)) continue;
    // The longest matching entry path wins: if "/a" and "/a/b" both match, the second does, 4
    // characters against 2. With equal lengths the later entry in map order wins.
    if (best == nullptr || entry.path.size() >= best->path.size()) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return workspace_codex_home(*best, parent_of(registry, *best));
}

}  // namespace

CodexSessionRootResolution resolve_sessions_roots_with_diagnostics(const storage::WorkspaceMap& registry,
                                                                   const std::optional<std::string>& workspace_path) {
  CodexSessionRootResolution out;
  std::set<std::string> taken;
  auto default_home = codex::home::resolve_default_codex_home();
  if (workspace_path) {
    // If no entry matches, this call already yields the default home's roots, and the next line's
    // repeats are dropped by the shared set.
    push_unique_session_roots(out.roots, taken, resolve_codex_sessions_roots(codex_home_for_path(registry, *workspace_path)));
    if (default_home) push_unique_session_roots(out.roots, taken, resolve_codex_sessions_roots(default_home));
  } else {
    // Without a workspace path the default home comes first, then the home of each entry; entries
    // that share a home add its roots once.
    if (default_home) push_unique_session_roots(out.roots, taken, resolve_codex_sessions_roots(default_home));
    for (const auto& [id, entry] : registry) {
      if (auto home = workspace_codex_home(entry, parent_of(registry, entry))) {
        push_unique_session_roots(out.roots, taken, resolve_codex_sessions_roots(home));
      }
    }
  }
  auto [provider_roots, diagnostics] = resolve_managed_codex_provider_session_roots();
  push_unique_session_roots(out.roots, taken, std::move(provider_roots));
  out.diagnostics = std::move(diagnostics);
  return out;
}

std::vector<fs::path> resolve_sessions_roots(const storage::WorkspaceMap& registry,
                                             const std::optional<std::string>& workspace_path) {
  return resolve_sessions_roots_with_diagnostics(registry, workspace_path).roots;
}

Result<WorkspaceRoots> lookup_workspace_roots(const WorkspaceRegistry& workspaces, const std::string& workspace_id) {
  auto found = workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<WorkspaceRoots> {
    auto it = map.find(workspace_id);
    if (it == map.end()) return std::nullopt;
    // The path and the roots are values of their own, so nothing that points into the map leaves
    // the callback.
    return WorkspaceRoots{it->second.path, resolve_sessions_roots_with_diagnostics(map, it->second.path)};
  });
  if (!found) return Err("workspace not found");
  return std::move(*found);
}

}  // namespace tolvex::local_usage
