/*
 * Creates, renames, publishes and removes the git worktrees that hang under a main workspace,
 * keeping git, the folders on disk, the registry and the Codex sessions in step. The git
 * operations copy entries out of the locked map, run git without that lock, and write the outcome
 * through commit_workspace_changes. New worktree folders go under worktrees/ and the parent's id
 * in data_dir, named after the branch. Renaming takes two calls in order: rename_worktree_core
 * changes the local branch and folder, then rename_worktree_upstream_core carries that name to the
 * remote. A marker file per worktree records that its setup script ran.
 */
#include "workspaces/worktree_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>
#include <git2.h>

#include "backend/app_server/session.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git_utils/repository.h"
#include "runtime/session_lifecycle.h"
#include "workspaces/git_core.h"
#include "workspaces/workspace_snapshot.h"

namespace tolvex::workspaces::worktree_core {

namespace fs = std::filesystem;
namespace lifecycle = runtime::session_lifecycle;
using backend::app_server::RuntimeShutdownSource;

// Turns a name into a single path component: ASCII letters, digits, "-", "." and "_" stay, and
// each other character becomes one "-". "fix/é b" gives "fix---b". Different names can therefore
// meet in one result, so callers must look for a taken path.
std::string sanitize_name(std::string_view name, std::string_view fallback) {
  std::string out;
  auto text = unicode::to_valid_utf8(name);
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the character's length, so a multi-byte character yields one dash rather
    // than one per byte: "é" starts with 0xC3, which gives 2. This relies on the text having been
    // made valid UTF-8 above.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_';
    if (len == 1 && kept)
      out.push_back(static_cast<char>(c));
    else
      out.push_back('-');
    i += len;
  }
  // Dashes are trimmed at both ends, so "--a--" becomes "a". A name with nothing else left, such
  // as "日本" (which became "--"), gives the fallback, so the result is not empty unless the
  // fallback is.
  auto start = out.find_first_not_of('-');
  if (start == std::string::npos) return std::string(fallback);
  auto end = out.find_last_not_of('-');
  return out.substr(start, end - start + 1);
}

namespace {

bool path_taken(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path numbered(const fs::path& base, std::string_view name, int n) {
  return base / fmt::format("{}-{}", name, n);
}

}  // namespace

// Tries the name, then "name-2" up to "name-999". When all are taken it returns the plain name
// although that exists, so the caller must check the result before writing to it or deleting it.
fs::path unique_worktree_path_best_effort(const fs::path& base, std::string_view name) {
  auto first = base / std::string(name);
  if (!path_taken(first)) return first;
  for (int n = 2; n <= 999; ++n)
    if (auto candidate = numbered(base, name, n); !path_taken(candidate)) return candidate;
  return first;
}

// Unlike the best-effort search, this one fails when no number is free, and it accepts the
// worktree's present folder as an answer. Without that, a rename whose folder name stays the same
// would find its own folder taken and move to "name-2".
Result<fs::path> unique_worktree_path_for_rename(const fs::path& base, std::string_view name, const fs::path& current) {
  auto free_or_current = [&](const fs::path& candidate) {
    // Both paths are normalised as text only, so "/a/./b" equals "/a/b", but links are not
    // resolved.
    return candidate.lexically_normal() == current.lexically_normal() || !path_taken(candidate);
  };
  if (auto first = base / std::string(name); free_or_current(first)) return first;
  for (int n = 2; n <= 999; ++n)
    if (auto candidate = numbered(base, name, n); free_or_current(candidate)) return candidate;
  return Errf("Failed to find an available worktree path under {}.", base.string());
}

// add_worktree_core puts this prefix on errors about the request's own values and on a path
// conflict; failures of git, the registry or the session go out without it.
std::string validation_error(std::string_view message) { return fmt::format("VALIDATION_ERROR: {}", message); }

// The dash is refused explicitly because "worktree add -b" takes the branch ahead of
// --end-of-options, where git could read it as an option.
Status validate_local_branch_name_for_worktree(std::string_view branch) {
  if (branch.starts_with('-') || !git_utils::is_valid_branch_name(branch))
    return Errf("Invalid branch name: {}", branch);
  return {};
}

// Fixes a branch, tag or other revision to one full commit hash, so the new branch starts at
// exactly the commit that is recorded, even if the ref moves meanwhile.
Result<std::string> resolve_base_ref_to_commit(const fs::path& folder, const std::string& base) {
  auto repository = git_utils::open_repository_no_search(folder);
  if (!repository) return Errf("Failed to open repository: {}", repository.error());
  git_object* found = nullptr;
  if (git_revparse_single(&found, repository->get(), base.c_str()) < 0) return Errf("Base ref not found: {}", base);
  git_utils::Object object(found);
  git_object* peeled = nullptr;
  // An annotated tag is an object of its own, so it is peeled to the commit it points at. A ref to
  // a tree or a blob cannot be peeled that way and is refused.
  if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) < 0) return Errf("Base ref is not a commit: {}", base);
  git_utils::Object commit(peeled);
  // One byte more than the hash needs, for the terminating NUL; with a smaller buffer
  // git_oid_tostr would cut the hash short.
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, git_object_id(commit.get()));
  return std::string(hex);
}

// Quotes text for a POSIX shell. Nothing can be escaped inside single quotes, so each quote in the
// text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Both entries are copied under one lock, so they belong to the same state of the map. They are
// snapshots: a caller that runs git afterwards should read the entry again before writing it back.
Result<WorktreeAndParent> find_worktree(Registry& registry, const std::string& id) {
  return registry.workspaces.with([&](const storage::WorkspaceMap& map) -> Result<WorktreeAndParent> {
    auto it = map.find(id);
    if (it == map.end()) return Err("workspace not found");
    if (it->second.kind != types::WorkspaceKind::Worktree) return Err("Not a worktree workspace.");
    if (!it->second.parent_id) return Err("worktree parent not found");
    auto parent = map.find(*it->second.parent_id);
    if (parent == map.end()) return Err("worktree parent not found");
    return WorktreeAndParent{it->second, parent->second};
  });
}

namespace {

// Returns a copy, so the lock is released before the caller does anything slow. `missing` is the
// error text, since callers name the absent entry differently.
Result<types::WorkspaceEntry> find_entry(Registry& registry, const std::string& id, std::string_view missing) {
  return registry.workspaces.with([&](const storage::WorkspaceMap& map) -> Result<types::WorkspaceEntry> {
    auto it = map.find(id);
    if (it == map.end()) return Err(std::string(missing));
    return it->second;
  });
}

fs::path worktrees_base(const Registry& registry, const std::string& parent_id) {
  return registry.data_dir / "worktrees" / parent_id;
}

Status create_folder(const fs::path& folder, std::string_view failure) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Errf("{}{}", failure, core::os_error_text(ec));
  return {};
}

// "--expire now" drops git's records of vanished worktree folders at once instead of after its
// grace period. Its failure is ignored, because the folders themselves are already dealt with.
void prune_worktrees(const fs::path& repository) {
  (void)git_core::run_git_command_unit(repository, {"worktree", "prune", "--expire", "now"});
}

// For a session that was started but is not to be kept in the session map: disconnecting by
// workspace id would not find it, so it is stopped through its own pointer.
void stop_unregistered(Registry& registry, const SessionPtr& session) {
  (void)lifecycle::terminate_workspace_session_with_shutdown_source(*session, RuntimeShutdownSource::internal_replacement,
                                                                    registry.pool.get());
}

}  // namespace

// The order is: check the request, make the worktree, publish if asked, start the session, commit
// the entry. The entry comes after the session, so a Codex worktree whose session does not start
// is never registered.
Result<types::WorkspaceInfo> add_worktree_core(Registry& registry, const AddWorktreeRequest& request) {
  std::string branch(unicode::trim(request.branch));
  if (branch.empty()) return Err(validation_error("Branch name is required."));
  if (auto valid = validate_local_branch_name_for_worktree(branch); !valid)
    return Err(validation_error(valid.error()));
  std::string base = request.base_ref ? std::string(unicode::trim(*request.base_ref)) : std::string();
  if (base.empty()) return Err(validation_error("baseRef is required."));
  auto parent = TRY(find_entry(registry, request.parent_id, "parent workspace not found"));
  auto repository = TRY(git_utils::resolve_git_root(parent));
  auto commit = resolve_base_ref_to_commit(repository, base);
  if (!commit) return Err(validation_error(commit.error()));
  // The entry is read again because the map was not locked while the base ref was resolved. The
  // kind check, the repository and the inherited settings below all use this newer copy.
  parent = TRY(find_entry(registry, request.parent_id, "parent workspace not found"));
  if (parent.kind == types::WorkspaceKind::Worktree) return Err("Cannot create a worktree from another worktree.");
  repository = TRY(git_utils::resolve_git_root(parent));

  auto folder_base = worktrees_base(registry, parent.id);
  TRY(create_folder(folder_base, "Failed to create worktree directory: "));
  auto folder_name = sanitize_name(branch, "worktree");
  auto target = folder_base / folder_name;
  // A taken folder is an error here rather than a reason to number the new one. Branches
  // "feature/a" and "feature-a" both map to the folder "feature-a", so the second is refused while
  // the first one's folder exists.
  if (path_taken(target) || unique_worktree_path_best_effort(folder_base, folder_name) != target)
    return Err(validation_error("Worktree path conflict: " + target.string()));

  // An existing branch is checked out as it stands, and the base commit is then only recorded.
  // Only a missing branch is created at that commit. The flag also tells undo whether the branch
  // is its to delete.
  bool new_branch = !TRY(git_core::git_branch_exists(repository, branch));
  if (new_branch)
    TRY(git_core::run_git_command_unit(
        repository, {"worktree", "add", "-b", branch, "--end-of-options", target.string(), *commit}));
  else
    TRY(git_core::run_git_command_unit(repository, {"worktree", "add", "--end-of-options", target.string(), branch}));

  types::WorktreeInfo info;
  info.branch = branch;
  info.base_ref = base;
  info.base_commit = *commit;
  bool pushed = false;
  if (request.publish_to_origin) {
    // A failed push does not fail the creation: the error and a command to try again are stored
    // with the entry, and the worktree stays usable locally.
    auto published = git_core::run_git_command_unit(
        repository, {"push", "-u", "--end-of-options", "origin", branch},
        {.deadline = core::Deadline::after(git_core::kRemoteGitTimeout.get())});
    if (published) {
      pushed = true;
      info.tracking = "origin/" + branch;
    } else {
      info.publish_error = published.error();
      // This is text for a person to paste into a shell, hence the quoting; the git calls here
      // pass their arguments as a list.
      info.publish_retry_command =
          fmt::format("git -C {} push -u origin {}", shell_quote(repository), shell_quote(branch));
    }
  }
  // A creation that fails past this point takes back what it made, so a retry
  // with the same branch does not meet its own leftovers as a conflict.
  auto undo = [&] {
    if (pushed)
      (void)git_core::run_git_command_unit(repository, {"push", "--end-of-options", "origin", ":" + branch},
                                           {.deadline = core::Deadline::after(git_core::kRemoteGitTimeout.get())});
    (void)git_core::run_git_command_unit(repository, {"worktree", "remove", "--force", target.string()});
    // git may refuse the removal or leave files behind, and a leftover folder would make the next
    // attempt a path conflict.
    if (path_taken(target)) {
      std::error_code ignored;
      fs::remove_all(target, ignored);
    }
    prune_worktrees(repository);
    // The branch goes last, since git refuses to delete one that a registered worktree has checked
    // out. A branch that existed before the call is kept.
    if (new_branch) (void)git_core::run_git_command_unit(repository, {"branch", "-D", "--end-of-options", branch});
  };

  types::WorkspaceEntry entry;
  entry.id = new_workspace_id();
  entry.name = branch;
  entry.path = unicode::to_valid_utf8(target.string());
  entry.codex_bin = parent.codex_bin;
  entry.kind = types::WorkspaceKind::Worktree;
  entry.parent_id = parent.id;
  entry.worktree = info;
  // A worktree converses with its parent's agent.
  entry.settings.engine_type = parent.settings.engine_type;
  if (const auto& script = parent.settings.worktree_setup_script; script && !unicode::trim(*script).empty())
    entry.settings.worktree_setup_script = script;

  // Only a Codex workspace has an app-server session of its own.
  if (!is_codex_engine(entry)) {
    if (auto written = commit_workspace_changes(registry, {entry}, {}); !written) {
      undo();
      return Err(written.error());
    }
    return types::WorkspaceInfo::from_entry(entry, true);
  }
  auto settings = registry.settings.get();
  auto session = registry.spawn(entry, &parent, settings);
  if (!session) {
    undo();
    return Err(session.error());
  }
  if (auto written = commit_workspace_changes(registry, {entry}, {}); !written) {
    // The session is already running but no entry names it, so it has to be stopped before its
    // folder is taken away.
    stop_unregistered(registry, *session);
    undo();
    return Err(written.error());
  }
  TRY(lifecycle::replace_workspace_session(registry.sessions, entry.id, *session, "worktree-add", registry.pool.get()));
  return types::WorkspaceInfo::from_entry(entry, true);
}

// Renames the branch, then moves the folder, then commits the entry, and last restarts the
// session, whose folder may have changed. The remote is not touched.
Result<types::WorkspaceInfo> rename_worktree_core(Registry& registry, const std::string& id, const std::string& branch) {
  std::string requested(unicode::trim(branch));
  if (requested.empty()) return Err("Branch name is required.");
  auto found = TRY(find_worktree(registry, id));
  if (!found.entry.worktree) return Err("worktree metadata missing");
  const std::string current = found.entry.worktree->branch;
  if (requested == current) return Err("Branch name is unchanged.");
  TRY(validate_local_branch_name_for_worktree(requested));
  auto repository = TRY(git_utils::resolve_git_root(found.parent));
  // The branch may get another name than the one asked for when that is in use, so everything
  // below works with unique.name, not with the request.
  auto unique = TRY(git_core::unique_branch_name_live(repository, requested));
  if (unique.name == current) return Err("Branch name is unchanged.");
  TRY(git_core::refuse_option_name("branch", current));
  TRY(git_core::run_git_command_unit(repository, {"branch", "-m", "--end-of-options", current, unique.name}));

  auto folder_base = worktrees_base(registry, found.parent.id);
  TRY(create_folder(folder_base, "Failed to create worktree directory: "));
  auto target = TRY(unique_worktree_path_for_rename(folder_base, sanitize_name(unique.name, "worktree"),
                                                    found.entry.path));
  auto target_text = unicode::to_valid_utf8(target.string());
  // Two branch names can share a folder name: going from "feature/a" to "feature-a" leaves the
  // folder "feature-a" where it is, and git is not asked to move it.
  if (target_text != found.entry.path) {
    auto moved = git_core::run_git_command_unit(repository, {"worktree", "move", found.entry.path, target.string()});
    // The branch was renamed first, so it gets its old name back; otherwise the entry would name a
    // branch that no longer exists.
    if (!moved) {
      (void)git_core::run_git_command_unit(repository, {"branch", "-m", "--end-of-options", unique.name, current});
      return Err(moved.error());
    }
  }

  // Read again so that settings changed while git ran are not overwritten by the copy taken at the
  // start.
  auto updated = TRY(find_entry(registry, id, "workspace not found"));
  updated.name = unique.name;
  updated.path = target_text;
  // Only the branch changes here. The tracking field keeps the old upstream, which
  // rename_worktree_upstream_core compares with the old name it is given.
  if (updated.worktree)
    updated.worktree->branch = unique.name;
  else
    updated.worktree = types::WorktreeInfo{.branch = unique.name};
  TRY(commit_workspace_changes(registry, {updated}, {}));

  // A workspace that had no session gets none. By now the rename is committed, so a failed restart
  // is only logged, and the returned info shows whether the workspace is connected.
  if (has_session(registry.sessions, id)) {
    disconnect_workspace_session_core(registry, id);
    auto settings = registry.settings.get();
    auto session = registry.spawn(updated, &found.parent, settings);
    Status installed = session ? lifecycle::replace_workspace_session_with_source(
                                     registry.sessions, id, *session, "worktree-rename", registry.pool.get(),
                                     RuntimeShutdownSource::internal_replacement)
                               : Status(Err(session.error()));
    if (!installed) {
      if (session) stop_unregistered(registry, *session);
      fmt::print(stderr, "rename_worktree: respawn failed for {} after rename: {}\n", id, installed.error());
    }
  }
  return types::WorkspaceInfo::from_entry(updated, workspace_connected(registry.sessions, updated));
}

Status rename_worktree_upstream_core(Registry& registry, const std::string& id, const std::string& old_branch,
                                     const std::string& new_branch) {
  std::string old_name(unicode::trim(old_branch)), new_name(unicode::trim(new_branch));
  if (old_name.empty() || new_name.empty()) return Err("Branch name is required.");
  if (old_name == new_name) return Err("Branch name is unchanged.");
  TRY(git_core::refuse_option_name("branch", old_name));
  TRY(git_core::refuse_option_name("branch", new_name));
  auto found = TRY(find_worktree(registry, id));
  // Only the worktree's own rename is carried to the remote: the new name is
  // its branch now, the old one the branch it tracked before.
  if (!found.entry.worktree || found.entry.worktree->branch != new_name)
    return Err("newBranch is not the worktree's branch.");
  if (const auto& tracking = found.entry.worktree->tracking) {
    // Tracking is stored as remote, slash, branch. For "origin/feature/a" the first slash is at 6,
    // and the rest, "feature/a", must equal the old name.
    auto slash = tracking->find('/');
    if (slash == std::string::npos || tracking->substr(slash + 1) != old_name)
      return Err("oldBranch is not the branch the worktree tracked.");
  }
  auto repository = TRY(git_utils::resolve_git_root(found.parent));
  if (!TRY(git_core::git_branch_exists(repository, new_name))) return Err("Local branch not found.");
  // The remote that already holds the old branch is preferred. When none does, the branch is
  // published to "origin" for the first time and there is nothing to delete.
  auto old_remote = TRY(git_core::git_find_remote_for_branch_live(repository, old_name));
  std::string remote;
  if (old_remote)
    remote = *old_remote;
  else if (TRY(git_core::git_remote_exists(repository, "origin")))
    remote = "origin";
  else
    return Err("No git remote configured for this worktree.");
  // Refused up front, since a push could otherwise advance a remote branch that someone else made
  // under the same name.
  if (TRY(git_core::git_remote_branch_exists_live(repository, remote, new_name)))
    return Err("Remote branch already exists.");
  const git_core::GitRunOptions network{.deadline = core::Deadline::after(git_core::kRemoteGitTimeout.get())};
  if (old_remote) {
    // The new name is pushed before the old one is deleted, so a failure between the two leaves
    // both on the remote rather than neither.
    TRY(git_core::run_git_command_unit(repository, {"push", "--end-of-options", remote, new_name + ":" + new_name},
                                       network));
    // An empty source before the colon deletes the remote branch. The deadline is made anew
    // because the first push has already used up part of the other one.
    TRY(git_core::run_git_command_unit(repository, {"push", "--end-of-options", remote, ":" + old_name},
                                       {.deadline = core::Deadline::after(git_core::kRemoteGitTimeout.get())}));
  } else {
    TRY(git_core::run_git_command_unit(repository, {"push", "--end-of-options", remote, new_name}, network));
  }
  TRY(git_core::run_git_command_unit(repository,
                                     {"branch", "--set-upstream-to", remote + "/" + new_name, "--end-of-options", new_name}));
  // The entry tracks the new upstream, so a later rename's check finds it.
  auto updated = TRY(find_entry(registry, id, "workspace not found"));
  if (updated.worktree) {
    updated.worktree->tracking = remote + "/" + new_name;
    TRY(commit_workspace_changes(registry, {updated}, {}));
  }
  return {};
}

namespace {

// Deletes a worktree folder only below <data>/worktrees/<parent id>/, after
// resolving it, and never through a link.
Status delete_worktree_folder(Registry& registry, const std::string& parent_id, const fs::path& folder) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link is seen as one and refused below instead of
  // being followed. A folder that is already gone counts as success.
  auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) return {};
  auto base = fs::weakly_canonical(worktrees_base(registry, parent_id), ec);
  auto resolved = fs::weakly_canonical(folder, ec);
  auto inside = [&] {
    // With the base /d/worktrees/p, the folder /d/worktrees/p/a gives "a" and passes. The base
    // itself gives "." and /d/worktrees/q gives "../q"; both are refused, so neither the whole
    // base nor another parent's folder is deleted.
    auto rel = resolved.lexically_relative(base);
    return !ec && !rel.empty() && *rel.begin() != ".." && rel != ".";
  };
  if (fs::is_symlink(status) || !inside())
    return Errf("Failed to remove worktree folder: {} is not inside the worktrees folder", folder.string());
  fs::remove_all(resolved, ec);
  if (ec) return Errf("Failed to remove worktree folder: {}", core::os_error_text(ec));
  return {};
}

// git's removal of one worktree; a folder git does not know is deleted
// (only inside the worktrees folder).
Status remove_worktree_folder(Registry& registry, const fs::path& repository, const types::WorkspaceEntry& worktree,
                              const std::string& parent_id) {
  // A folder removed by hand is no error; git's record of it is cleared when the caller prunes.
  if (!path_taken(worktree.path)) return {};
  // The C locale keeps git's message in English, because the text is searched below to tell an
  // unknown folder from other failures.
  auto removed = git_core::run_git_command_unit(repository, {"worktree", "remove", "--force", worktree.path},
                                                {.c_locale = true});
  if (removed) return {};
  if (removed.error().find("is not a working tree") == std::string::npos) return removed;
  return delete_worktree_folder(registry, parent_id, worktree.path);
}

}  // namespace

Status check_removable_workspace(Registry& registry, const std::string& id) {
  auto entry = TRY(find_entry(registry, id, "workspace not found"));
  if (entry.kind == types::WorkspaceKind::Worktree) return Err("Use remove_worktree for worktree agents.");
  return {};
}

Status check_removable_worktree(Registry& registry, const std::string& id) {
  TRY(find_worktree(registry, id));
  return {};
}

// Removes the worktrees first and the parent only when all of them went. If the second of three
// fails, the first and third leave the registry while the second and the parent stay, and the
// error lists the failure.
Status remove_workspace_core(Registry& registry, const std::string& id) {
  TRY(check_removable_workspace(registry, id));
  auto main = TRY(find_entry(registry, id, "workspace not found"));
  auto children = registry.workspaces.with([&](const storage::WorkspaceMap& map) {
    std::vector<types::WorkspaceEntry> list;
    for (const auto& [child_id, entry] : map)
      if (entry.parent_id == id) list.push_back(entry);
    return list;
  });
  // A main folder that is no longer a readable repository does not stop the removal; its stored
  // path is used instead, and failures then show per worktree.
  auto repository = git_utils::resolve_git_root(main);
  fs::path repo = repository ? fs::path(*repository) : fs::path(main.path);
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> failures;
  for (const auto& child : children) {
    if (auto done = remove_worktree_folder(registry, repo, child, id); !done) {
      failures.emplace_back(child.id, done.error());
      continue;
    }
    // The session is stopped only after the folder is gone, so a worktree that could not be
    // removed keeps its session as well as its entry.
    disconnect_workspace_session_core(registry, child.id);
    removed.push_back(child.id);
  }
  prune_worktrees(repo);
  // The parent must outlive a failed child: find_worktree refuses a worktree whose parent is not
  // registered, so it could no longer be removed on its own.
  if (failures.empty()) {
    disconnect_workspace_session_core(registry, id);
    removed.push_back(id);
  }
  // Committed even when some worktrees failed, since the folders of those listed are already gone.
  TRY(commit_workspace_changes(registry, {}, removed));
  if (!failures.empty()) {
    std::string message = "Failed to remove one or more worktrees; parent workspace was not removed.";
    for (const auto& [child_id, error] : failures) message += fmt::format("\n- {}: {}", child_id, error);
    return Err(message);
  }
  return {};
}

// If the folder cannot be removed, the call ends before the session and the entry are touched, and
// it can be repeated.
Status remove_worktree_core(Registry& registry, const std::string& id) {
  auto found = TRY(find_worktree(registry, id));
  auto repository = TRY(git_utils::resolve_git_root(found.parent));
  TRY(remove_worktree_folder(registry, repository, found.entry, found.parent.id));
  prune_worktrees(repository);
  disconnect_workspace_session_core(registry, id);
  TRY(commit_workspace_changes(registry, {}, {id}));
  return {};
}

fs::path worktree_setup_marker_path(const fs::path& data_dir, const std::string& id) {
  return data_dir / "worktree-setup" / (id + ".ran");
}

Result<types::WorktreeSetupStatus> worktree_setup_status_core(Registry& registry, const std::string& id) {
  auto entry = TRY(find_entry(registry, id, "workspace not found"));
  types::WorktreeSetupStatus status;
  if (const auto& script = entry.settings.worktree_setup_script; script && !unicode::trim(*script).empty())
    status.script = script;
  // The existence of the marker is what counts; its content is not read here. The marker belongs
  // to the workspace id, so it still holds after a rename.
  bool marked = entry.kind == types::WorkspaceKind::Worktree &&
                path_taken(worktree_setup_marker_path(registry.data_dir, entry.id));
  // True only for a worktree with a non-blank script and no marker. A main workspace can have its
  // script reported but is never told to run it.
  status.should_run = entry.kind == types::WorkspaceKind::Worktree && status.script && !marked;
  return status;
}

Status worktree_setup_mark_ran_core(Registry& registry, const std::string& id) {
  auto entry = TRY(find_entry(registry, id, "workspace not found"));
  if (entry.kind != types::WorkspaceKind::Worktree) return Err("Not a worktree workspace.");
  auto marker = worktree_setup_marker_path(registry.data_dir, entry.id);
  TRY(create_folder(marker.parent_path(), "Failed to prepare worktree marker directory: "));
  // A system clock set before 1970 would give a negative count, which is stored as 0.
  auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  if (auto written = core::write_string_atomically(marker, fmt::format("ran_at={}\n", seconds)); !written)
    return Errf("Failed to write worktree setup marker: {}", written.error());
  return {};
}

}  // namespace tolvex::workspaces::worktree_core
