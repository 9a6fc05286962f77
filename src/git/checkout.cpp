// Switching branches as git does: a change to a tracked file is carried over
// when the file is the same on both branches and stops the switch where the
// target would overwrite it; untracked files stop it only where the target
// has a file of that name. Whatever stops it is named. Then the switch itself
// and the check of where it landed.
#include <git2.h>

#include <set>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "git/commands_branch.h"
#include "git/mod.h"
#include "git/reads.h"
#include "git/validation.h"
#include "git_utils/handles.h"
#include "git_utils/repository.h"

namespace tolvex::git::commands_branch {

namespace {

git_status_options checkout_status_options(bool untracked) {
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = untracked ? GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS : 0;
  return options;
}

Result<git_utils::StatusList> status_list(git_repository* repository, bool untracked) {
  auto options = checkout_status_options(untracked);
  git_status_list* raw = nullptr;
  int rc = git_status_list_new(&raw, repository, &options);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  return git_utils::StatusList(raw);
}

// Whether the target's tree holds `path`, or a file where one of its folders would be.
bool tree_claims_path(git_tree* tree, const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, tree, path.substr(0, slash).c_str()) != 0) return false;
    git_utils::TreeEntry entry(raw);
    if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE) return true;
  }
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, tree, path.c_str()) != 0) return false;
  git_utils::TreeEntry entry(raw);
  return true;
}

// The tree a revision names; none when it names none (an unborn HEAD).
std::optional<git_utils::GitObject> tree_of(git_repository* repository, const std::string& revision) {
  git_object* raw = nullptr;
  std::string spec = revision + "^{tree}";
  if (git_revparse_single(&raw, repository, spec.c_str()) != 0) return std::nullopt;
  return git_utils::GitObject(raw);
}

// The blob (or link, or submodule) at `path` in `tree`; none when it has none.
std::optional<git_oid> entry_id(git_tree* tree, const char* path) {
  if (!tree) return std::nullopt;
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, tree, path) != 0) return std::nullopt;
  git_utils::TreeEntry entry(raw);
  return *git_tree_entry_id(entry.get());
}

bool same_entry(const std::optional<git_oid>& a, const std::optional<git_oid>& b) {
  if (!a || !b) return !a && !b;
  return git_oid_equal(&*a, &*b) != 0;
}

const char* changed_path(const git_status_entry* entry) {
  if (entry->head_to_index) return entry->head_to_index->old_file.path;
  return entry->index_to_workdir->old_file.path;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The tracked files with a staged or unstaged change.
Result<std::set<std::string>> tracked_changed_paths(git_repository* repository) {
  auto list = TRY(status_list(repository, false));
  std::set<std::string> paths;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i)
    paths.insert(changed_path(git_status_byindex(list.get(), i)));
  return paths;
}

}  // namespace

Status ensure_tracked_changes_survive(git_repository* repository, std::string_view target_ref) {
  auto list = TRY(status_list(repository, false));
  if (git_status_list_entrycount(list.get()) == 0) return {};
  auto head = tree_of(repository, "HEAD");
  auto target = tree_of(repository, std::string(target_ref));
  if (!target) return Err("Branch not found: " + std::string(target_ref));
  auto* head_tree = head ? reinterpret_cast<git_tree*>(head->get()) : nullptr;
  auto* target_tree = reinterpret_cast<git_tree*>(target->get());
  std::vector<std::string> blocking;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    const char* path = changed_path(entry);
    auto wanted = entry_id(target_tree, path);
    // The same file on both branches: git keeps the change as it is.
    if (same_entry(entry_id(head_tree, path), wanted)) continue;
    // Staged exactly as the target has it, nothing more in the working tree.
    if (entry->head_to_index && !entry->index_to_workdir) {
      const git_diff_delta* staged = entry->head_to_index;
      std::optional<git_oid> in_index;
      if (staged->status != GIT_DELTA_DELETED) in_index = staged->new_file.id;
      if (same_entry(in_index, wanted)) continue;
    }
    blocking.push_back(unicode::to_valid_utf8(path));
  }
  if (blocking.empty()) return {};
  return Err("Local changes would be overwritten by the checkout: " + joined(blocking) +
             ". Commit, stash or discard them first.");
}

Result<bool> has_uncommitted_changes(git_repository* repository) {
  auto list = TRY(status_list(repository, true));
  return git_status_list_entrycount(list.get()) > 0;
}

// git switches over untracked files and refuses only those the target would
// overwrite; this names them before git is run.
Status ensure_untracked_files_survive(git_repository* repository, std::string_view target_ref) {
  auto list = TRY(status_list(repository, true));
  git_object* raw = nullptr;
  std::string spec = std::string(target_ref) + "^{tree}";
  if (int rc = git_revparse_single(&raw, repository, spec.c_str()); rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::GitObject object(raw);
  auto* tree = reinterpret_cast<git_tree*>(object.get());
  std::vector<std::string> blocking;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (!(entry->status & GIT_STATUS_WT_NEW) || !entry->index_to_workdir) continue;
    std::string path = entry->index_to_workdir->new_file.path;
    if (tree_claims_path(tree, path)) blocking.push_back(unicode::to_valid_utf8(path));
  }
  if (blocking.empty()) return {};
  return Err("Untracked files would be overwritten by the checkout: " + joined(blocking) + ". Move or remove them first.");
}

Status verify_checkout_postcondition(const std::string& root, std::string_view expected_name,
                                     const std::set<std::string>& carried) {
  auto expected = normalize_local_branch_ref(expected_name);
  auto current = TRY(current_local_branch(root));
  if (!current) {
    return Err("Checkout verification failed: expected current branch '" + expected + "', but HEAD is detached.");
  }
  if (*current != expected) {
    return Err("Checkout verification failed: expected current branch '" + expected + "', but found '" + *current +
               "'.");
  }
  auto repository = TRY(open_repository_at_root(root));
  // Untracked files stay through a switch, as git keeps them, and so do the
  // changes carried over; any other change was made by the switch itself.
  for (const auto& path : TRY(tracked_changed_paths(repository.get()))) {
    if (!carried.contains(path))
      return Err("Working tree has uncommitted changes after checkout. Commit/stash/discard changes first.");
  }
  return {};
}

Status verify_checkout_postcondition(const std::string& root, std::string_view expected_name) {
  return verify_checkout_postcondition(root, expected_name, {});
}

Status checkout_git_branch(const std::string& root, std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  TRY(validation::refuse_option_like(trimmed));
  auto local = normalize_local_branch_ref(trimmed);
  std::vector<std::string> args;
  std::string expected;
  std::set<std::string> carried;
  {
    auto repository = TRY(open_repository_at_root(root));
    carried = TRY(tracked_changed_paths(repository.get()));
    git_reference* raw = nullptr;
    if (!local.empty() && git_branch_lookup(&raw, repository.get(), local.c_str(), GIT_BRANCH_LOCAL) == 0) {
      git_utils::Ref found(raw);
      TRY(validation::refuse_option_like(local));
      // git cannot take "--end-of-options" here; the "--" keeps the name a revision.
      args = {"checkout", local, "--"};
      expected = local;
      TRY(ensure_tracked_changes_survive(repository.get(), "refs/heads/" + local));
      TRY(ensure_untracked_files_survive(repository.get(), "refs/heads/" + local));
    } else {
      std::string remote_ref = trimmed.starts_with("refs/remotes/") ? trimmed : "refs/remotes/" + trimmed;
      git_oid oid;
      if (git_reference_name_to_id(&oid, repository.get(), remote_ref.c_str()) != 0) {
        return Err("Branch not found: " + trimmed);
      }
      auto slash = trimmed.rfind('/');
      auto last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
      expected = TRY(validation::validate_local_branch_name(last));
      args = {"checkout", "-b", expected, "--track", trimmed, "--"};
      TRY(ensure_tracked_changes_survive(repository.get(), remote_ref));
      TRY(ensure_untracked_files_survive(repository.get(), remote_ref));
    }
  }
  TRY(run_git_command(root, args));
  return verify_checkout_postcondition(root, expected, carried);
}

}  // namespace tolvex::git::commands_branch
