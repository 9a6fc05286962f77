// Switching branches: only from a clean working tree (untracked files count),
// then the switch itself through git and the check of where it landed.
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
#include "git_utils/rule_files.h"

namespace tolvex::git::commands_branch {

Result<bool> has_uncommitted_changes(git_repository* repository) {
  TRY(git_utils::refuse_unreadable_rule_files(repository));
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  if (int rc = git_status_list_new(&raw, repository, &options); rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::StatusList list(raw);
  return git_status_list_entrycount(list.get()) > 0;
}

Status ensure_checkout_precondition_clean(git_repository* repository) {
  if (TRY(has_uncommitted_changes(repository)))
    return Err("Working tree has uncommitted changes. Commit/stash/discard changes first.");
  return {};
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
  if (TRY(has_uncommitted_changes(repository.get())))
    return Err("Working tree has uncommitted changes after checkout. Commit/stash/discard changes first.");
  return {};
}

Status checkout_git_branch(const std::string& root, std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  // A name that starts with "-" would reach `git checkout` as an option (the
  // name comes from the page, a link or a repository's own refs), so it is
  // refused as input before the repository is read: such a name is never a
  // branch this command can check out, whether or not the tree is clean.
  TRY(validation::refuse_option_like(trimmed));
  auto local = normalize_local_branch_ref(trimmed);
  std::vector<std::string> args;
  std::string expected;
  {
    auto repository = TRY(open_repository_at_root(root));
    // Before the target is chosen: a dirty tree is named even for a branch
    // that does not exist.
    TRY(ensure_checkout_precondition_clean(repository.get()));
    git_reference* raw = nullptr;
    if (!local.empty() && git_branch_lookup(&raw, repository.get(), local.c_str(), GIT_BRANCH_LOCAL) == 0) {
      git_utils::Ref found(raw);
      TRY(validation::refuse_option_like(local));
      // git cannot take "--end-of-options" here; the "--" keeps the name a revision.
      args = {"checkout", local, "--"};
      expected = local;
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
    }
  }
  TRY(run_git_command(root, args));
  return verify_checkout_postcondition(root, expected);
}

}  // namespace tolvex::git::commands_branch
