/*
 * Runs the git program for a folder and turns its exit status and output into results. The public
 * runners go through spawn_git, which builds the environment and process options and hands back a
 * finished run whatever its exit code; run_raw then decides which codes count as success. Of the
 * branch and remote queries, those that call spawn_git directly read the exit code as the answer,
 * while those that call run_git_command pass a failed exit on as an error. No result is kept here
 * between calls, so an answer is only as fresh as its own run of git.
 */
#include "workspaces/git_core.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include <fmt/format.h>

#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/unicode.h"
#include "git/read_guard.h"
#include "git_utils/repository_files.h"
#include "git_utils/own_repository.h"
#include "utils/git_path.h"

namespace tolvex::workspaces::git_core {

namespace fs = std::filesystem;

const core::NamedTimeout kRemoteGitTimeout{"workspaces.remote_git", std::chrono::seconds(120)};

namespace {

enum class Accept { Zero, ZeroOrOne };

Result<process::Output> spawn_git(const fs::path& folder, const std::vector<std::string>& args,
                                  const GitRunOptions& options) {
  auto git = utils::resolve_git_binary();
  if (!git) return Errf("Failed to run git: {}", git.error());
  std::error_code ec;
  // The folder is checked before the start so that the message speaks of the folder: ENOTDIR when
  // the path exists as something else, ENOENT when nothing is there. A failed change into the
  // folder could otherwise be mistaken for a missing git program.
  if (!fs::is_directory(folder, ec))
    return Errf("Failed to run git: {}", core::os_error_text(fs::exists(folder, ec) ? ENOTDIR : ENOENT));
  // The edits below go into this copy, so the program's own environment and other runs stay as
  // they are.
  auto environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  environment["GIT_TERMINAL_PROMPT"] = "0";
  if (options.c_locale) environment["LC_ALL"] = "C";
  // Both branches work on the environment map, so they have to come before it is moved into
  // run.env.
  if (options.in_repository) {
    TRY(git_utils::pin_git_run(folder, environment));
  } else {
    git_utils::unpin_git_run(environment);
    // git opens the user's config files on every run, blocking.
    TRY(git_utils::refuse_unreadable_user_config());
  }
  process::RunOptions run;
  run.argv.push_back(git->string());
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.env = std::move(environment);
  run.cwd = folder.string();
  run.stdin_data = options.stdin_data;
  // No terminal for ssh or a credential helper to ask on.
  run.new_session = true;
  // Held until git has ended: it owns the read's private index.
  tolvex::git::GuardedRead guarded;
  // The guard is given the run itself, so this call stands after the arguments, environment and
  // folder are filled in and before run is moved away.
  if (options.guarded_read) guarded = TRY(tolvex::git::guard_repository_read(run));
  auto out = process::run(std::move(run), options.deadline);
  if (!out) {
    // The message names the subcommand, as in "git ls-remote timed out". The emptiness test is
    // needed because front() on an empty vector is undefined.
    if (out.error().kind() == ErrorKind::TimedOut) return Errf("git {} timed out", args.empty() ? "" : args.front());
    return Errf("Failed to run git: {}", out.error());
  }
  // Output that was cut short could pass for a complete answer, such as a branch list with names
  // missing, so it becomes an error.
  TRY(process::refuse_cut_output(*out, "The output of git " + (args.empty() ? std::string() : args.front())));
  return std::move(*out);
}

Result<std::string> run_raw(const fs::path& folder, const std::vector<std::string>& args, const GitRunOptions& options,
                            Accept accept) {
  auto out = TRY(spawn_git(folder, args, options));
  // Exit code 1 is a success under ZeroOrOne and an error under Zero; 2 and above, or a run ended
  // by a signal, fail under both.
  bool ok = out.status.code == 0 || (accept == Accept::ZeroOrOne && out.status.code == 1);
  if (!ok) return Err(format_git_error(out.stdout_text, out.stderr_text));
  return std::move(out.stdout_text);
}

}  // namespace

// For callers that need the exit code, stderr or the stdin error; the other runners reduce a run
// to its stdout, a bare success or an error text.
Result<GitOutput> run_git_output(const fs::path& folder, const std::vector<std::string>& args,
                                 const GitRunOptions& options) {
  auto out = TRY(spawn_git(folder, args, options));
  return GitOutput{out.status.code, std::move(out.stdout_text), std::move(out.stderr_text), std::move(out.stdin_error)};
}

std::string format_git_error(std::string_view stdout_bytes, std::string_view stderr_bytes) {
  // The converted text needs a variable of its own because trimmed is a view into it; the copy is
  // made before that variable goes away. With stderr "\n" and stdout "bad ref\n" the answer is
  // "bad ref".
  auto err = unicode::to_valid_utf8(stderr_bytes);
  if (auto trimmed = unicode::trim(err); !trimmed.empty()) return std::string(trimmed);
  auto out = unicode::to_valid_utf8(stdout_bytes);
  if (auto trimmed = unicode::trim(out); !trimmed.empty()) return std::string(trimmed);
  return "Git command failed.";
}

Result<std::string> run_git_command(const fs::path& folder, const std::vector<std::string>& args,
                                    const GitRunOptions& options) {
  auto bytes = TRY(run_raw(folder, args, options, Accept::Zero));
  return std::string(unicode::trim(unicode::to_valid_utf8(bytes)));
}

Result<std::string> run_git_command_bytes(const fs::path& folder, const std::vector<std::string>& args,
                                          const GitRunOptions& options) {
  return run_raw(folder, args, options, Accept::Zero);
}

Result<std::string> run_git_diff(const fs::path& folder, const std::vector<std::string>& args,
                                 const GitRunOptions& options) {
  return run_raw(folder, args, options, Accept::ZeroOrOne);
}

Status run_git_command_unit(const fs::path& folder, const std::vector<std::string>& args,
                            const GitRunOptions& options) {
  // Stdout is dropped on success, but after a failure with a blank stderr it still supplies the
  // error text.
  TRY(run_raw(folder, args, options, Accept::Zero));
  return {};
}

Status refuse_option_name(std::string_view what, std::string_view name) {
  // Only the first character matters: "-d" is refused, "a-d" passes, and so does an empty name.
  if (name.starts_with('-')) return Errf("Invalid {} name: {}", what, name);
  return {};
}

namespace {

// A folder without a repository of its own has no branches or remotes; git
// would answer for a repository above it.
bool lacks_own_repository(const fs::path& folder) {
  std::error_code ec;
  // A path that is not a directory gives false here, so the callers go on to spawn_git, which
  // reports the bad folder as an error instead of answering that the branch or remote does not
  // exist.
  return fs::is_directory(folder, ec) && !git_utils::check_own_repository(folder);
}

}  // namespace

Result<bool> git_branch_exists(const fs::path& folder, const std::string& branch) {
  TRY(refuse_option_name("branch", branch));
  if (lacks_own_repository(folder)) return false;
  // With --verify, show-ref wants the full ref name and matches it exactly, so a tag or a
  // remote-tracking branch of the same short name does not count.
  auto out = TRY(spawn_git(folder, {"show-ref", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch}, {}));
  return out.status.code == 0;
}

Result<bool> git_remote_exists(const fs::path& folder, const std::string& remote) {
  TRY(refuse_option_name("remote", remote));
  if (lacks_own_repository(folder)) return false;
  // This reads the configuration only and does not contact the remote; the printed URL is ignored.
  auto out = TRY(spawn_git(folder, {"remote", "get-url", remote}, {}));
  return out.status.code == 0;
}

Result<bool> git_remote_branch_exists_live(const fs::path& folder, const std::string& remote,
                                           const std::string& branch) {
  TRY(refuse_option_name("remote", remote));
  TRY(refuse_option_name("branch", branch));
  // ls-remote exits with 0 even when no ref matches, so the answer is whether any line came back.
  // It matches a pattern against the end of ref names: a bare "main" would also find "a/main",
  // which the refs/heads/ prefix prevents. The deadline starts here, so a search over several
  // remotes allows the time-out anew for each one.
  auto out = TRY(run_git_command(folder, {"ls-remote", "--heads", "--end-of-options", remote, "refs/heads/" + branch},
                                 {.deadline = core::Deadline::after(kRemoteGitTimeout.get())}));
  return !out.empty();
}

Result<std::vector<std::string>> git_list_remotes(const fs::path& folder) {
  // Without configured remotes the output is empty, and the result is an empty list rather than an
  // error.
  auto out = TRY(run_git_command(folder, {"remote"}));
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto name = unicode::trim(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<std::optional<std::string>> git_find_remote_for_branch_live(const fs::path& folder, const std::string& branch) {
  // The local check comes first, so a repository without an origin goes straight to the other
  // remotes. An origin that is configured but cannot be reached ends the search with its error.
  if (TRY(git_remote_exists(folder, "origin")) && TRY(git_remote_branch_exists_live(folder, "origin", branch)))
    return std::optional<std::string>("origin");
  for (const auto& remote : TRY(git_list_remotes(folder))) {
    if (remote == "origin") continue;
    if (TRY(git_remote_branch_exists_live(folder, remote, branch))) return std::optional<std::string>(remote);
  }
  return std::optional<std::string>();
}

Result<UniqueBranch> unique_branch_name_live(const fs::path& folder, const std::string& desired) {
  TRY(refuse_option_name("branch", desired));
  // One listing of the local branches answers every candidate.
  auto listing = TRY(run_git_command(folder, {"for-each-ref", "--format=%(refname)", "refs/heads"}));
  std::vector<std::string> taken;
  std::istringstream lines(listing);
  // The 11 characters cut off are "refs/heads/", so "refs/heads/feat/x" is kept as "feat/x".
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("refs/heads/")) taken.push_back(line.substr(11));
  auto is_taken = [&](const std::string& name) { return std::ranges::find(taken, name) != taken.end(); };
  if (!is_taken(desired)) return UniqueBranch{desired, false};
  // With "feat" and "feat-2" taken, the answer is "feat-3". Numbering starts at 2 because the
  // plain name counts as the first. The name is not reserved; it was free when the listing was
  // made.
  for (int i = 2; i <= 999; ++i) {
    auto candidate = fmt::format("{}-{}", desired, i);
    if (!is_taken(candidate)) return UniqueBranch{candidate, true};
  }
  return Err("Unable to find an available branch name.");
}

}  // namespace tolvex::workspaces::git_core
