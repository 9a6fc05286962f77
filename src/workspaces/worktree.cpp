#include "workspaces/worktree.h"

#include <filesystem>
#include <vector>

#include "backend/app_server/session.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository.h"
#include "runtime/session_lifecycle.h"
#include "workspaces/git_core.h"
#include "workspaces/workspace_snapshot.h"
#include "workspaces/worktree_core.h"

namespace tolvex::workspaces::worktree {

namespace fs = std::filesystem;
namespace lifecycle = runtime::session_lifecycle;

std::string absolute_remote_url(const std::string& url, const std::string& folder) {
  if (url.empty() || url.find("://") != std::string::npos || fs::path(url).is_absolute()) return url;
  // "host:path" is a remote; a colon after a slash belongs to a local path.
  auto colon = url.find(':');
  if (colon != std::string::npos && url.find('/') > colon) return url;
  return (fs::path(folder) / url).lexically_normal().string();
}

namespace {

// The folders that creating `folder` would make, deepest first: those a failed
// clone takes away again, and no other.
std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; fs::symlink_status(p, ec).type() == fs::file_type::not_found; p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

}  // namespace

Result<types::WorkspaceInfo> add_clone_core(Registry& registry, const CloneRequest& request) {
  std::string copy_name(unicode::trim(request.copy_name));
  if (copy_name.empty()) return Err("Copy name is required.");
  if (unicode::trim(request.copies_folder).empty()) return Err("Copies folder is required.");
  fs::path copies = fs::path(TRY(absolute_workspace_path(request.copies_folder))).lexically_normal();
  // "/a/b/" is the folder "/a/b", so the folders to make are counted alike.
  if (copies.filename().empty() && copies.has_relative_path()) copies = copies.parent_path();

  auto [source, group] = TRY(registry.workspaces.with(
      [&](const storage::WorkspaceMap& map) -> Result<std::pair<types::WorkspaceEntry, std::optional<std::string>>> {
        auto it = map.find(request.source_workspace_id);
        if (it == map.end()) return Err("source workspace not found");
        std::optional<std::string> group = it->second.settings.group_id;
        if (it->second.kind == types::WorkspaceKind::Worktree) {
          group.reset();
          if (it->second.parent_id)
            if (auto p = map.find(*it->second.parent_id); p != map.end()) group = p->second.settings.group_id;
        }
        return std::pair{it->second, group};
      }));
  // Asked before anything is made; git's own refusal would call the folder a
  // repository that does not exist. A repository that is not read (a file of
  // it, or the user's git config, a pipe or a device) says why: git's clone
  // would wait on that file.
  if (auto opened = git_utils::open_repository_no_search(source.path); !opened) {
    if (opened.error() != git_utils::kNotOwnRepository && opened.error().starts_with("This "))
      return Err(std::move(opened.error()));
    return Err("Source workspace is not a git repository.");
  }

  auto made = missing_folders(copies);
  auto remove_made = [&] {
    std::error_code ignored;
    for (const auto& folder : made) fs::remove(folder, ignored);  // only while empty
  };
  std::error_code ec;
  fs::create_directories(copies, ec);
  if (ec) {
    remove_made();
    return Errf("Failed to create copies folder: {}", core::os_error_text(ec));
  }
  if (!fs::is_directory(copies, ec)) return Err("Copies folder must be a directory.");

  auto destination =
      worktree_core::unique_worktree_path_best_effort(copies, worktree_core::sanitize_name(copy_name, "copy"));
  // Folders that were there before the clone are never deleted.
  bool existed = fs::exists(fs::symlink_status(destination, ec));
  auto discard = [&] {
    if (!existed) fs::remove_all(destination, ec);
    remove_made();
  };
  if (auto cloned = git_core::run_git_command_unit(copies, {"clone", "--end-of-options", source.path, destination.string()},
                                                   {.in_repository = false});
      !cloned) {
    discard();
    return Err(cloned.error());
  }
  if (auto origin = git_core::run_git_command(source.path, {"remote", "get-url", "origin"}))
    (void)git_core::run_git_command_unit(destination,
                                         {"remote", "set-url", "origin", absolute_remote_url(*origin, source.path)});

  types::WorkspaceEntry entry;
  entry.id = new_workspace_id();
  entry.name = copy_name;
  entry.path = unicode::to_valid_utf8(destination.string());
  entry.codex_bin = source.codex_bin;
  entry.kind = types::WorkspaceKind::Main;
  entry.settings.group_id = group;
  // The copy converses with the agent its source uses.
  entry.settings.engine_type = source.settings.engine_type;
  if (!entry.settings.engine_type && source.kind == types::WorkspaceKind::Worktree && source.parent_id)
    entry.settings.engine_type = registry.workspaces.with([&](const storage::WorkspaceMap& map) {
      auto p = map.find(*source.parent_id);
      return p == map.end() ? std::optional<std::string>{} : p->second.settings.engine_type;
    });
  if (!is_codex_engine(entry)) {
    if (auto written = commit_workspace_changes(registry, {entry}, {}); !written) {
      discard();
      return Err(written.error());
    }
    return types::WorkspaceInfo::from_entry(entry, true);
  }

  auto settings = registry.settings.get();
  auto session = registry.spawn(entry, nullptr, settings);
  if (!session) {
    discard();
    return Err(session.error());
  }
  if (auto written = commit_workspace_changes(registry, {entry}, {}); !written) {
    (void)lifecycle::terminate_workspace_session_with_shutdown_source(
        **session, backend::app_server::RuntimeShutdownSource::internal_replacement, registry.pool.get());
    discard();
    return Err(written.error());
  }
  TRY(lifecycle::replace_workspace_session(registry.sessions, entry.id, *session, "workspace-clone",
                                           registry.pool.get()));
  return types::WorkspaceInfo::from_entry(entry, true);
}

}  // namespace tolvex::workspaces::worktree
