/*
 * Changes a workspace's settings or its Codex program, saves the change and, for settings,
 * restarts the running sessions it affects. update_workspace_settings_core holds a lock per
 * workspace from start to end, edits the shared map in short sections, commits the entries and
 * only then spawns sessions. Saving and spawning happen outside those map sections, so other
 * changes can land in between; undoing therefore compares a field with the value this call wrote
 * before putting the old one back. update_workspace_codex_bin_core follows the same order of
 * change, save and undo, without that lock and without restarts.
 */
#include "workspaces/settings.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "backend/app_server/session.h"
#include "codex/args.h"
#include "codex/home.h"
#include "core/unicode.h"
#include "runtime/session_lifecycle.h"
#include "storage/stored_values.h"
#include "types/json_io.h"
#include "types/record_changes.h"
#include "workspaces/workspace_snapshot.h"

namespace tolvex::workspaces::settings {

namespace lifecycle = runtime::session_lifecycle;
using backend::app_server::RuntimeShutdownSource;

// A blank setup script becomes none, while any other script keeps its outer blanks. A thread root
// count of 0 becomes 1 and 500 becomes 200; an unset count stays unset.
types::WorkspaceSettings normalize_workspace_settings(types::WorkspaceSettings settings) {
  if (settings.worktree_setup_script && unicode::trim(*settings.worktree_setup_script).empty())
    settings.worktree_setup_script.reset();
  if (settings.visible_thread_root_count)
    settings.visible_thread_root_count = std::clamp<std::uint32_t>(*settings.visible_thread_root_count, 1, 200);
  return settings;
}

// Changes the map only and does not save. The result is a copy, so it stays valid after the map
// section ends.
Result<types::WorkspaceEntry> apply_workspace_settings_update(SharedWorkspaceMap& workspaces, const std::string& id,
                                                              const types::WorkspaceSettings& settings) {
  return workspaces.with([&](storage::WorkspaceMap& map) -> Result<types::WorkspaceEntry> {
    auto it = map.find(id);
    if (it == map.end()) return Err("workspace not found");
    it->second.settings = settings;
    if (auto& count = it->second.settings.visible_thread_root_count)
      count = std::clamp<std::uint32_t>(*count, 1, 200);
    return it->second;
  });
}

namespace {

struct LaunchValues {
  std::optional<std::filesystem::path> home;
  std::optional<std::string> args;
};

// The home and arguments a session of this entry would start with, given that parent. The update
// compares the values under the old and the new parent to see whether a worktree's session is
// affected.
LaunchValues launch_values(const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
                           const types::AppSettings& settings) {
  return {codex::home::resolve_workspace_codex_home(entry, parent),
          codex::args::resolve_workspace_codex_args(entry, parent, &settings)};
}

// Creates the mutex on first use and hands out shared ownership, so a caller can hold it after the
// section on the lock table has ended. Calls for the same id get the same mutex.
std::shared_ptr<std::mutex> settings_lock_of(Registry& registry, const std::string& id) {
  return registry.settings_locks.with([&](auto& locks) {
    auto& lock = locks[id];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
  });
}

// True for anything that exists and is not a directory. Links are followed, so a link to a folder
// counts as a folder; a path that is missing or cannot be examined gives false.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// A repository folder or Codex home set anew that names a plain file where
// the workspace looks for it (a relative one against the workspace folder)
// is said now, rather than at every git call or Codex start. One that is not
// there yet may still come.
Status check_new_folders(const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
                         const types::WorkspaceSettings& next) {
  // Only a value that differs from the held one is checked, so a folder that went bad earlier does
  // not block saving an unrelated setting.
  if (next.git_root != entry.settings.git_root && next.git_root) {
    const std::string root(unicode::trim(*next.git_root));
    // Joining onto an absolute path replaces the left side: with the workspace in "/w", "sub"
    // gives "/w/sub" and "/other" stays "/other".
    const std::filesystem::path at = std::filesystem::path(entry.path) / root;
    if (!root.empty() && is_plain_file(at)) return Errf("gitRoot is not a folder: {}", root);
  }
  if (next.codex_home != entry.settings.codex_home) {
    // The home is resolved from an entry and its parent together, so the new settings are tried on
    // a copy and the held entry stays untouched.
    types::WorkspaceEntry changed = entry;
    changed.settings = next;
    if (auto home = codex::home::resolve_workspace_codex_home(changed, parent); home && is_plain_file(*home))
      return Errf("codexHome is not a folder: {}", home->string());
  }
  return {};
}

}  // namespace

Result<types::WorkspaceInfo> update_workspace_settings_core(Registry& registry, const std::string& id,
                                                            const types::WorkspaceSettings& requested,
                                                            const std::optional<types::WorkspaceSettings>& base) {
  TRY(storage::check_workspace_settings_values(requested));
  // The guard below locks the mutex this pointer owns. Declared first, the pointer is destroyed
  // last, so the mutex outlives the guard.
  auto serial = settings_lock_of(registry, id);
  std::lock_guard one_at_a_time(*serial);

  // Copies taken inside the map section. Pointers and iterators into the map must not be used
  // after it, since other calls may change the map.
  struct Before {
    types::WorkspaceEntry previous;
    types::WorkspaceEntry updated;
    std::optional<types::WorkspaceEntry> parent;
    std::vector<types::WorkspaceEntry> children;
  };
  auto before = TRY(registry.workspaces.with([&](storage::WorkspaceMap& map) -> Result<Before> {
    auto it = map.find(id);
    if (it == map.end()) return Err("workspace not found");
    // What the sender changed in the copy it read lands on the settings held
    // now; what another page saved meanwhile stays.
    auto settings = requested;
    // Without a base there is nothing to compare with, and the request replaces the held settings
    // whole.
    if (base)
      settings = TRY(types::record_from_json_value<types::WorkspaceSettings>(
          types::lay_changes_over(types::to_parsed_value(it->second.settings), types::to_parsed_value(*base),
                                  types::to_parsed_value(requested))));
    // Normalising comes after the merge so that the merged result, not just the request, keeps the
    // limits.
    settings = normalize_workspace_settings(std::move(settings));
    const types::WorkspaceEntry* parent = nullptr;
    if (it->second.parent_id)
      if (auto p = map.find(*it->second.parent_id); p != map.end()) parent = &p->second;
    // Checked before the assignment below, so a refusal leaves the map as it was.
    TRY(check_new_folders(it->second, parent, settings));
    // The previous entry has to be copied before the new settings are assigned; it is the basis
    // for finding what changed and for undoing it.
    Before b{it->second, it->second, std::nullopt, {}};
    it->second.settings = settings;
    b.updated = it->second;
    if (b.updated.parent_id)
      if (auto p = map.find(*b.updated.parent_id); p != map.end()) b.parent = p->second;
    for (const auto& [child_id, entry] : map)
      if (entry.parent_id == id) b.children.push_back(entry);
    return b;
  }));
  const auto& old_settings = before.previous.settings;
  bool home_changed = old_settings.codex_home != before.updated.settings.codex_home;
  bool args_changed = old_settings.codex_args != before.updated.settings.codex_args;
  bool script_changed = old_settings.worktree_setup_script != before.updated.settings.worktree_setup_script;
  bool connected = has_session(registry.sessions, id);
  // Only a main workspace hands its setup script on to its worktrees, and only when the script
  // changed.
  bool copies_script = script_changed && before.updated.kind == types::WorkspaceKind::Main;

  // The worktrees' entries as the copied setup script leaves them.
  auto children_copied = before.children;
  for (auto& child : children_copied) child.settings.worktree_setup_script = before.updated.settings.worktree_setup_script;
  // Moves the fields this call changed from `from` to `to` where they still
  // hold `from`, so a concurrent change of another field or workspace stays,
  // and answers the entries it touched: puts a change back, or forward again.
  auto move_fields = [&](const types::WorkspaceSettings& from, const types::WorkspaceSettings& to,
                         const std::vector<types::WorkspaceEntry>& children_from,
                         const std::vector<types::WorkspaceEntry>& children_to) {
    std::vector<types::WorkspaceEntry> moved;
    registry.workspaces.with([&](storage::WorkspaceMap& map) {
      auto it = map.find(id);
      if (it == map.end()) return;
      auto& now = it->second.settings;
      // Say this call set a field from 1 to 2 and is being undone: a field still at 2 goes back to
      // 1, while one that another call has set to 5 stays 5.
      auto move = [&](auto member) {
        if (now.*member == from.*member && to.*member != from.*member) now.*member = to.*member;
      };
      using S = types::WorkspaceSettings;
      // A settings field missing from this list is never moved, so a new field has to be added
      // here for undo to cover it.
      move(&S::sidebar_collapsed), move(&S::visible_thread_root_count), move(&S::sort_order);
      move(&S::group_id), move(&S::project_alias), move(&S::git_root), move(&S::codex_home);
      move(&S::codex_args), move(&S::launch_script), move(&S::launch_scripts);
      move(&S::worktree_setup_script), move(&S::engine_type);
      moved.push_back(it->second);
      if (!copies_script) return;
      // The two lists are matched by index, so they must hold the same worktrees in the same
      // order; both come from before.children.
      for (std::size_t i = 0; i < children_from.size(); ++i)
        if (auto c = map.find(children_from[i].id);
            c != map.end() &&
            c->second.settings.worktree_setup_script == children_from[i].settings.worktree_setup_script) {
          c->second.settings.worktree_setup_script = children_to[i].settings.worktree_setup_script;
          moved.push_back(c->second);
        }
    });
    return moved;
  };
  auto restore = [&] { return move_fields(before.updated.settings, old_settings, children_copied, before.children); };

  // Saved first: a change the file does not take is not held, and no session
  // starts on its account.
  std::vector<types::WorkspaceEntry> changed{before.updated};
  if (copies_script) {
    registry.workspaces.with([&](storage::WorkspaceMap& map) {
      // The worktrees are looked up again because this is a new map section and one may have gone
      // since. The entry as held now is what gets saved, with any change made to it in between.
      for (const auto& child : before.children)
        if (auto it = map.find(child.id); it != map.end()) {
          it->second.settings.worktree_setup_script = before.updated.settings.worktree_setup_script;
          changed.push_back(it->second);
        }
    });
  }
  if (auto saved = commit_workspace_changes(registry, changed, {}); !saved) {
    restore();
    return std::unexpected(std::move(saved.error()));
  }

  const types::WorkspaceEntry* parent = before.parent ? &*before.parent : nullptr;
  // A workspace without a running session has nothing to restart.
  if (connected && (home_changed || args_changed)) {
    auto app = registry.settings.get();
    // The new session is spawned before the old one is replaced, so a failed start leaves the old
    // session running.
    auto session = registry.spawn(before.updated, parent, app);
    if (!session) {
      // The file already holds the change: memory goes back only with it,
      // so the two agree after the answer, and the answer says which way.
      if (auto rewritten = commit_workspace_changes(registry, restore(), {}); !rewritten) {
        // The arguments of restore the other way round: the file kept the new settings, so memory
        // moves forward to them again.
        move_fields(old_settings, before.updated.settings, before.children, children_copied);
        return Errf("{} (the new settings stay saved: putting the old ones back failed: {})", session.error(),
                    rewritten.error());
      }
      return Err(session.error());
    }
    TRY(lifecycle::replace_workspace_session_with_source(registry.sessions, id, *session, "workspace-settings",
                                                         registry.pool.get(),
                                                         RuntimeShutdownSource::settings_restart));
  }
  // Worktrees can take their home and arguments from the parent, so they are looked at even when
  // the parent has no session itself.
  if (home_changed || args_changed) {
    auto app = registry.settings.get();
    for (const auto& child : before.children) {
      if (!has_session(registry.sessions, child.id)) continue;
      auto was = launch_values(child, &before.previous, app);
      auto now = launch_values(child, &before.updated, app);
      // A worktree whose own settings decide both values resolves to the same pair under either
      // parent and keeps its session.
      if (was.home == now.home && was.args == now.args) continue;
      auto session = registry.spawn(child, &before.updated, app);
      // A failed restart is logged and skipped: the settings are already saved, the remaining
      // worktrees still get their turn, and this one keeps its old session.
      if (!session) {
        fmt::print(stderr, "update_workspace_settings: respawn failed for worktree {} after parent override change: {}\n",
                   child.id, session.error());
        continue;
      }
      TRY(lifecycle::replace_workspace_session_with_source(registry.sessions, child.id, *session,
                                                           "workspace-settings-child", registry.pool.get(),
                                                           RuntimeShutdownSource::settings_restart));
    }
  }
  // Read again so that the answer includes changes made during the save and restarts. If the
  // workspace has been removed meanwhile, the copy from this update is answered.
  auto answered = registry.workspaces.with([&](const storage::WorkspaceMap& map) {
    auto it = map.find(id);
    return it == map.end() ? before.updated : it->second;
  });
  return types::WorkspaceInfo::from_entry(answered, workspace_connected(registry.sessions, answered));
}

// A value of none clears the workspace's own program. A running session is not restarted here.
Result<types::WorkspaceInfo> update_workspace_codex_bin_core(Registry& registry, const std::string& id,
                                                             const std::optional<std::string>& codex_bin) {
  TRY(check_codex_bin(codex_bin));
  std::optional<std::string> previous;
  auto entry = TRY(registry.workspaces.with([&](storage::WorkspaceMap& map) -> Result<types::WorkspaceEntry> {
    auto it = map.find(id);
    if (it == map.end()) return Err("workspace not found");
    // The old value is read in the same map section that writes the new one, so no other change
    // can slip in between.
    previous = it->second.codex_bin;
    it->second.codex_bin = codex_bin;
    return it->second;
  }));
  if (auto saved = commit_workspace_changes(registry, {entry}, {}); !saved) {
    // Not saved: the map goes back to what the file holds, unless another
    // change has set the program since.
    registry.workspaces.with([&](storage::WorkspaceMap& map) {
      if (auto it = map.find(id); it != map.end() && it->second.codex_bin == codex_bin) it->second.codex_bin = previous;
    });
    return std::unexpected(saved.error());
  }
  return types::WorkspaceInfo::from_entry(entry, workspace_connected(registry.sessions, entry));
}

}  // namespace tolvex::workspaces::settings
