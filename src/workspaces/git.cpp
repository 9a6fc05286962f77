#include "workspaces/git.h"

#include <filesystem>

#include "core/unicode.h"
#include "git/mod.h"
#include "git/read_guard.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository.h"
#include "workspaces/git_core.h"
#include "workspaces/worktree_core.h"

namespace tolvex::workspaces::git {

namespace fs = std::filesystem;

Status apply_worktree_changes_core(Registry& registry, const std::string& id) {
  auto found = TRY(worktree_core::find_worktree(registry, id));
  fs::path worktree = TRY(git_utils::resolve_git_root(found.entry));
  fs::path parent = TRY(git_utils::resolve_git_root(found.parent));
  // The worktree's reads run nothing the repositories name (and a patch made
  // through a textconv or an external diff program would not apply as the
  // files are); the parent's check and the apply are the user's own change
  // and keep git's behaviour.
  // Every run is bounded as a read of the panel is.
  const auto deadline = core::Deadline::after(tolvex::git::kGitCommandTimeout.get());
  const git_core::GitRunOptions read{.deadline = deadline, .guarded_read = true};
  const git_core::GitRunOptions own{.deadline = deadline};
  // The parent's files are held to the rules of every read before git opens
  // them: its plain status below reads its ignore files too.
  TRY(tolvex::git::refuse_unreadable_repository(parent.string()));
  TRY(git_utils::refuse_foreign_work_tree(parent));
  // Whether the parent is clean is asked as the person would ask git: a
  // submodule with work of its own counts as a change.
  auto status = TRY(git_core::run_git_command_bytes(parent, {"status", "--porcelain"}, own));
  if (!unicode::trim(unicode::to_valid_utf8(status)).empty())
    return Err(
        "Your current branch has uncommitted changes. Please commit, stash, or discard them before applying worktree "
        "changes.");
  auto diff = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    args.insert(args.begin() + 1, tolvex::git::kReadDiffFlags.begin(), tolvex::git::kReadDiffFlags.end());
    return git_core::run_git_diff(worktree, args, read);
  };
  std::string patch = TRY(diff({"--binary", "--no-color", "--cached"}));
  patch += TRY(diff({"--binary", "--no-color"}));
  auto untracked =
      TRY(git_core::run_git_command_bytes(worktree, {"ls-files", "--others", "--exclude-standard", "-z"}, read));
  for (std::size_t start = 0; start < untracked.size();) {
    auto end = untracked.find('\0', start);
    if (end == std::string::npos) end = untracked.size();
    auto file = unicode::to_valid_utf8(std::string_view(untracked).substr(start, end - start));
    start = end + 1;
    if (file.empty()) continue;
    patch += TRY(diff({"--binary", "--no-color", "--no-index", "--", "/dev/null", file}));
  }
  if (unicode::trim(unicode::to_valid_utf8(patch)).empty()) return Err("No changes to apply.");
  // The guarded status left the index as it was; a three-way apply takes a
  // file whose stat data alone changed for a change of its own, so the index
  // is refreshed first, as part of the user's change.
  (void)git_core::run_git_command_unit(parent, {"update-index", "-q", "--refresh"}, own);
  auto applied = TRY(git_core::run_git_output(
      parent, {"apply", "--3way", "--whitespace=nowarn", "-"},
      {.c_locale = true, .deadline = deadline, .stdin_data = std::move(patch)}));
  if (applied.stdin_error) return Err("Failed to write git apply input: " + *applied.stdin_error);
  if (applied.code == 0) return {};
  std::string detail(unicode::trim(unicode::to_valid_utf8(applied.stderr_bytes)));
  if (detail.empty()) detail = std::string(unicode::trim(unicode::to_valid_utf8(applied.stdout_bytes)));
  if (detail.empty()) return Err("Git apply failed.");
  if (detail.find("Applied patch to") != std::string::npos) {
    if (detail.find("with conflicts") != std::string::npos)
      return Err("Applied with conflicts. Resolve conflicts in the parent repo before retrying.");
    return Err("Patch applied partially. Resolve changes in the parent repo before retrying.");
  }
  return Err(detail);
}

}  // namespace tolvex::workspaces::git
