// Switching branches: the checks around the switch git makes (tracked
// changes stop it; untracked files only where the target would overwrite
// them), the switch itself and the check of where it landed.
#include <git2.h>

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

}  // namespace

Result<bool> has_uncommitted_changes(git_repository* repository) {
  auto list = TRY(status_list(repository, true));
  return git_status_list_entrycount(list.get()) > 0;
}

Result<bool> has_tracked_changes(git_repository* repository) {
  auto list = TRY(status_list(repository, false));
  return git_status_list_entrycount(list.get()) > 0;
}

Status ensure_checkout_precondition_clean(git_repository* repository) {
  if (TRY(has_tracked_changes(repository))) {
    return Err("Working tree has uncommitted changes. Commit/stash/discard changes first.");
  }
  return {};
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
  std::string names;
  for (const auto& name : blocking) names += (names.empty() ? "" : ", ") + name;
  return Err("Untracked files would be overwritten by the checkout: " + names + ". Move or remove them first.");
}

Status verify_checkout_postcondition(const std::string& root, std::string_view expected_name) {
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
  // Untracked files stay through a switch, as git keeps them.
  if (TRY(has_tracked_changes(repository.get()))) {
    return Err("Working tree has uncommitted changes after checkout. Commit/stash/discard changes first.");
  }
  return {};
}

Status checkout_git_branch(const std::string& root, std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  TRY(validation::refuse_option_like(trimmed));
  auto local = normalize_local_branch_ref(trimmed);
  std::vector<std::string> args;
  std::string expected;
  {
    auto repository = TRY(open_repository_at_root(root));
    TRY(ensure_checkout_precondition_clean(repository.get()));
    git_reference* raw = nullptr;
    if (!local.empty() && git_branch_lookup(&raw, repository.get(), local.c_str(), GIT_BRANCH_LOCAL) == 0) {
      git_utils::Ref found(raw);
      TRY(validation::refuse_option_like(local));
      // git cannot take "--end-of-options" here; the "--" keeps the name a revision.
      args = {"checkout", local, "--"};
      expected = local;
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
      TRY(ensure_untracked_files_survive(repository.get(), remote_ref));
    }
  }
  TRY(run_git_command(root, args));
  return verify_checkout_postcondition(root, expected);
}

}  // namespace tolvex::git::commands_branch
