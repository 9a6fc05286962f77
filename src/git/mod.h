#pragma once
// What every git command shares: the `git` runner, forwarding to the daemon,
// the workspace lookup, the lock per repository that serialises changes, the
// text rules of arguments, and the branch, upstream and push routines.
//
//   auto entry = TRY(git::copy_workspace_entry(workspaces, id));
//   auto root = TRY(git_utils::resolve_git_root(entry));
//   auto guard = git::lock_repository(root);
//   TRY(git::run_git_command(root, {"add", "-A"}));

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"
#include "git_utils/repository.h"
#include "storage/settings_store.h"
#include "types/workspace.h"

namespace tolvex::git {

using WorkspaceMap = core::Synchronized<storage::WorkspaceMap>;

// The longest a `git` run may take; then its process group is killed.
inline const core::NamedTimeout kGitCommandTimeout{"git.command", std::chrono::seconds(120)};

// Runs `git` with the arguments in the root: no shell, stdin from /dev/null,
// no prompts (GIT_TERMINAL_PROMPT=0, GCM_INTERACTIVE=never), PATH from
// utils::git_env_path. Success drops the output; a failure answers git's
// trimmed stderr, else its trimmed stdout, else "Git command failed.".
Status run_git_command(const std::string& root, const std::vector<std::string>& args);
// The same with LC_ALL=C and no LANGUAGE: for runs whose messages the code reads.
Status run_git_command_english(const std::string& root, const std::vector<std::string>& args);

// One run of the pull-request workflow, token-free: the display form of its
// command line, both streams decoded and trimmed, and whether it exited 0.
struct TokenIsolatedCommandOutput {
  std::string command;
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;
};

// Runs git or gh in `cwd` without GH_TOKEN and GITHUB_TOKEN, so they act with
// the user's stored sign-in; PATH from utils::git_env_path, no prompts, the
// git time-out. A non-zero exit is an answer, not an error.
// `executable` replaces the program looked up on PATH, not the one named in
// the display form and messages.
Result<TokenIsolatedCommandOutput> run_token_isolated_command(const std::string& cwd, const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const std::string& executable = "");
// "env -u GH_TOKEN -u GITHUB_TOKEN <program> <args>", each word quoted as needed.
std::string build_token_isolated_command_display(const std::string& program, const std::vector<std::string>& args);
// The text in POSIX single quotes unless it is made only of safe characters.
std::string shell_escape_for_display(std::string_view text);

// A copy of the workspace's entry, the map's lock let go at once.
Result<types::WorkspaceEntry> copy_workspace_entry(const WorkspaceMap& workspaces, const std::string& id);

// Held while a command changes a repository, so two changes never interleave
// in one repository while other repositories go on.
std::unique_lock<std::mutex> lock_repository(const std::string& root);

// libgit2's open of exactly this folder (no parent search); its error text.
inline Result<git_utils::Repository> open_repository_at_root(const std::string& root) {
  return git_utils::open_repository_no_search(root);
}

// Trimmed; none when absent or blank.
std::optional<std::string> trim_optional(const std::optional<std::string>& text);
// trim_optional, then the full Unicode lower-case mapping.
std::optional<std::string> trim_lowercase(const std::optional<std::string>& text);
// Split at ",", items trimmed, empty items dropped.
std::vector<std::string> split_csv_values(const std::optional<std::string>& text);

// "refs/remotes/origin/a/b" or "origin/a/b" -> ("origin", "a/b").
std::optional<std::pair<std::string, std::string>> parse_upstream_ref(std::string_view name);
// Trimmed, every leading "refs/heads/" gone, trimmed again.
std::string normalize_local_branch_ref(std::string_view text);
// Trimmed, "refs/remotes/" (else "remotes/") and then "<remote>/" gone.
std::string normalize_remote_target_branch(std::string_view remote, std::string_view branch);
// "topic=T,r=R1,...,cc=C1,..." (values not escaped); "" when none.
std::string build_gerrit_push_suffix(const std::optional<std::string>& topic,
                                     const std::optional<std::string>& reviewers,
                                     const std::optional<std::string>& cc);

// The local branch HEAD is on; none on a detached or unborn HEAD.
Result<std::optional<std::string>> current_local_branch(const std::string& root);
// The current branch's upstream as (remote, branch); none without one.
Result<std::optional<std::pair<std::string, std::string>>> upstream_remote_and_branch(const std::string& root);

// Refuses a value that git would read as an option.
Status check_not_option(const std::optional<std::string>& value, std::string_view what);

// "push <remote> HEAD:<upstream branch>" with an upstream, else "push".
Status push_with_upstream(const std::string& root);

struct PushOptions {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  bool force_with_lease = false;
  bool push_tags = false;
  bool run_hooks = true;
  bool push_to_gerrit = false;
  std::optional<std::string> topic;
  std::optional<std::string> reviewers;
  std::optional<std::string> cc;
};
Status push_with_options(const std::string& root, const PushOptions& options);

// The git argument list of a pull; "Unsupported pull strategy option.".
struct PullOptions {
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> strategy;
  bool no_commit = false;
  bool no_verify = false;
};
Result<std::vector<std::string>> pull_arguments(const PullOptions& options);

}  // namespace tolvex::git
