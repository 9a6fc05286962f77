#pragma once
// The git runner of the workspace and worktree operations: the `git` program
// with an argument vector in a folder, stdin from /dev/null, PATH extended
// with the usual binary folders, GIT_TERMINAL_PROMPT=0 (a missing credential
// fails instead of waiting for a terminal) and a process group of its own.
//
//   auto head = TRY(git_core::run_git_command(repo, {"rev-parse", "HEAD"}));
//
// The git panel has a runner of its own with other settings; the two are not
// interchangeable. Branch and remote names from a request go through
// refuse_option_name and after "--end-of-options", so a name can never be
// read as an option.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::workspaces::git_core {

// How long a run that talks to a remote (push, ls-remote) may take before
// its process group is killed; the time-out is an error like any failed run.
extern const core::NamedTimeout kRemoteGitTimeout;

struct GitRunOptions {
  // LC_ALL=C, for runs whose messages are matched.
  bool c_locale = false;
  core::Deadline deadline = core::Deadline::infinity();
  // Written to git's stdin; otherwise stdin is /dev/null.
  std::optional<std::string> stdin_data;
  // A read behind git::guard_repository_read: it runs no hook, filter, diff
  // driver or transport the repository names and writes no index.
  bool guarded_read = false;
  // The run acts in the folder's own repository (its work tree pinned to the
  // folder, refused where the folder has none); off for a run that makes a
  // repository there (a clone into a folder that may itself be a checkout).
  bool in_repository = true;
};

// A finished run, whatever its exit.
struct GitOutput {
  int code = -1;  // -1 when a signal ended it
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::optional<Error> stdin_error;  // the input could not be written whole
};
// "Failed to run git: ..." only when git could not be started or waited for.
Result<GitOutput> run_git_output(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                 const GitRunOptions& options = {});

// stdout trimmed (invalid UTF-8 replaced), or format_git_error of the run.
Result<std::string> run_git_command(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                    const GitRunOptions& options = {});
// stdout bytes unchanged.
Result<std::string> run_git_command_bytes(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                          const GitRunOptions& options = {});
// The same, with exit code 1 (differences found) a success too.
Result<std::string> run_git_diff(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                 const GitRunOptions& options = {});
Status run_git_command_unit(const std::filesystem::path& folder, const std::vector<std::string>& args,
                            const GitRunOptions& options = {});

// stderr trimmed when it has any visible character, else stdout trimmed,
// else "Git command failed.".
std::string format_git_error(std::string_view stdout_bytes, std::string_view stderr_bytes);

// "Invalid <what> name: <name>" for a name that git would read as an option.
Status refuse_option_name(std::string_view what, std::string_view name);

// Local branches only; any failed exit is false.
Result<bool> git_branch_exists(const std::filesystem::path& folder, const std::string& branch);
Result<bool> git_remote_exists(const std::filesystem::path& folder, const std::string& remote);
// Asks the remote itself; an unreachable remote is an error, not false.
Result<bool> git_remote_branch_exists_live(const std::filesystem::path& folder, const std::string& remote,
                                           const std::string& branch);
// The configured remotes in git's order.
Result<std::vector<std::string>> git_list_remotes(const std::filesystem::path& folder);
// "origin" when it has the branch, else the first other remote that has it.
Result<std::optional<std::string>> git_find_remote_for_branch_live(const std::filesystem::path& folder,
                                                                   const std::string& branch);

// The desired name when no local branch has it, else the first free
// "<name>-N" (N = 2..999) with `suffixed` set.
struct UniqueBranch {
  std::string name;
  bool suffixed = false;
};
Result<UniqueBranch> unique_branch_name_live(const std::filesystem::path& folder, const std::string& desired);

}  // namespace tolvex::workspaces::git_core
