/*
 * Runs git and other command-line tools as child processes, and turns the remote, branch, strategy
 * and reviewer values of a request into their arguments. Both process runners start from a
 * snapshot of the environment, switch off prompts, and stop at the same time limit. The push
 * functions fill missing values from the current branch and its upstream, which are read through
 * libgit2, and then hand the finished arguments to git itself. Small text helpers bring names into
 * one form first, so blank input counts as absent. A separate table of mutexes lets callers take
 * turns on one repository.
 */
#include "git/mod.h"

#include <git2.h>

#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"
#include "git_utils/handles.h"
#include "git_utils/own_repository.h"
#include "git_utils/remotes.h"
#include "utils/git_path.h"

namespace tolvex::git {

namespace {

// Joins with plain spaces and no quoting. The result goes into the timeout message only and is not
// fit to be run again as a command.
std::string join_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

namespace {

// Reports only success or failure; git's output is used just for the error text. Arguments go to
// git as separate argv entries with no shell between, so spaces and quotes in them need no
// escaping.
Status run_git_in(const std::string& root, const std::vector<std::string>& args, bool english) {
  auto program = utils::resolve_git_binary();
  if (!program) return Err("Failed to run git: " + program.error());
  env::EnvMap environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  // Nobody can answer a prompt from this process. With these two settings git and Git Credential
  // Manager fail at once when a login is missing, instead of waiting until the time limit.
  environment["GIT_TERMINAL_PROMPT"] = "0";
  environment["GCM_INTERACTIVE"] = "never";
  if (english) {
    environment["LC_ALL"] = "C";
    // LC_ALL selects untranslated messages, and LANGUAGE goes as well because gettext also reads
    // it when choosing a translation.
    environment.erase("LANGUAGE");
  }
  // This has to come before the environment is moved into the options, and a failure here ends the
  // call before any process starts.
  TRY(git_utils::pin_git_run(root, environment));
  process::RunOptions options;
  options.argv.push_back(program->string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(environment);
  options.cwd = root;
  options.new_session = true;  // no terminal for ssh or a credential helper to ask on
  auto limit = kGitCommandTimeout.get();
  auto output = process::run(std::move(options), core::Deadline::after(limit));
  if (!output) {
    if (output.error().kind() == ErrorKind::TimedOut) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return Err(fmt::format("Git command timed out after {}s: git {}. Check network/authentication and retry.",
                             seconds, join_arguments(args)));
    }
    return Err("Failed to run git: " + output.error());
  }
  if (output->status.success()) return {};
  // The message is taken from stderr, then from stdout, since git prints some refusals there, and
  // is a fixed sentence if both are blank. Output bytes need not be UTF-8, so they are repaired
  // before use as an error text.
  std::string err(unicode::trim(unicode::to_valid_utf8(output->stderr_text)));
  if (!err.empty()) return Err(std::move(err));
  std::string out(unicode::trim(unicode::to_valid_utf8(output->stdout_text)));
  if (!out.empty()) return Err(std::move(out));
  return Err("Git command failed.");
}

}  // namespace

// Leaves the locale as the user set it, so error texts may be translated. Code that compares
// messages needs run_git_command_english.
Status run_git_command(const std::string& root, const std::vector<std::string>& args) {
  return run_git_in(root, args, false);
}

Status run_git_command_english(const std::string& root, const std::vector<std::string>& args) {
  return run_git_in(root, args, true);
}

// Quotes one argument for a POSIX shell, for text shown to the user. Plain words stay as they are,
// an empty argument becomes '' so that it remains visible, and anything with other characters is
// put in single quotes.
std::string shell_escape_for_display(std::string_view text) {
  if (text.empty()) return "''";
  bool safe = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-./:=@_").find(c) != std::string_view::npos;
  });
  if (safe) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
      // added, and the text reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The env prefix shows in shell terms what run_token_isolated_command does by erasing the two
// variables. This text is not what gets executed.
std::string build_token_isolated_command_display(const std::string& program, const std::vector<std::string>& args) {
  std::string out = "env -u GH_TOKEN -u GITHUB_TOKEN " + shell_escape_for_display(program);
  for (const auto& a : args) {
    out += ' ';
    out += shell_escape_for_display(a);
  }
  return out;
}

// A command that ran and failed is not an error here: its output comes back with success set to
// false, so the caller can examine the messages. Errors are kept for commands that could not
// start, ran out of time or had their output refused.
Result<TokenIsolatedCommandOutput> run_token_isolated_command(const std::string& cwd, const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const std::string& executable) {
  env::EnvMap environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  // With the two variables gone, the tool falls back on its own stored login instead of a token
  // inherited from this process.
  environment.erase("GH_TOKEN");
  environment.erase("GITHUB_TOKEN");
  environment["GIT_TERMINAL_PROMPT"] = "0";
  environment["GCM_INTERACTIVE"] = "never";
  // The workflow matches git's messages.
  environment["LC_ALL"] = "C";
  environment.erase("LANGUAGE");
  std::string path;
  if (program == "git") {
    auto git = utils::resolve_git_binary();
    if (!git) return Err("Failed to run git: " + git.error());
    path = git->string();
    TRY(git_utils::pin_git_run(cwd, environment));
  } else {
    // The search uses the prepared environment, including the PATH set above, not the one this
    // process started with. `executable` replaces the name to look for, while messages and the
    // displayed command keep `program`.
    auto found = process::find_executable(executable.empty() ? program : executable, environment);
    if (!found) {
      return Err("Failed to run " + program + " command: " + program + " not found on PATH." +
                 (program == "gh" ? " Ensure GitHub CLI (gh) is installed." : ""));
    }
    path = *found;
  }
  auto display = build_token_isolated_command_display(program, args);
  process::RunOptions options;
  options.argv.push_back(path);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(environment);
  options.cwd = cwd;
  options.new_session = true;
  auto limit = kGitCommandTimeout.get();
  auto output = process::run(std::move(options), core::Deadline::after(limit));
  if (!output) {
    if (output.error().kind() == ErrorKind::TimedOut) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return Err(fmt::format("Command timed out after {}s: {}", seconds, display));
    }
    if (program == "gh") return Err("Failed to run gh command: " + output.error() + ". Ensure GitHub CLI (gh) is installed.");
    return Err("Failed to run " + program + " command: " + output.error());
  }
  // Callers read this output for meaning, so a refused result must end the call rather than be
  // passed on as if it were complete.
  TRY(process::refuse_cut_output(*output, "The output of " + display));
  return TokenIsolatedCommandOutput{.command = display,
                                    .stdout_text = std::string(unicode::trim(unicode::to_valid_utf8(output->stdout_text))),
                                    .stderr_text = std::string(unicode::trim(unicode::to_valid_utf8(output->stderr_text))),
                                    .success = output->status.success()};
}

// The entry is copied inside the callback, so the caller holds no reference into the shared map
// after `with` returns.
Result<types::WorkspaceEntry> copy_workspace_entry(const WorkspaceMap& workspaces, const std::string& id) {
  auto entry = workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<types::WorkspaceEntry> {
    auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (!entry) return Err("workspace not found");
  return std::move(*entry);
}

// Returns the lock already held; the caller keeps it for as long as it works on the repository.
// The key is the root as text, so callers must spell the same root the same way. The mutex is not
// recursive: a thread holding it must not ask for the same root again.
std::unique_lock<std::mutex> lock_repository(const std::string& root) {
  // One mutex per root for the life of the process; a handful of workspaces.
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::mutex* mutex = nullptr;
  {
    // The table's own lock covers only the lookup and is released before waiting on the root's
    // mutex. Otherwise one long operation would hold up callers for every other root.
    std::lock_guard lock(table_mutex);
    auto& slot = table[root];
    if (!slot) slot = std::make_unique<std::mutex>();
    mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*mutex);
}

// Makes blank text the same as no text, so callers have a single case to test for.
std::optional<std::string> trim_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> trim_lowercase(const std::optional<std::string>& text) {
  auto trimmed = trim_optional(text);
  if (!trimmed) return std::nullopt;
  return unicode::to_lower(*trimmed);
}

// Splits at commas, trims each item and drops empty ones: "a, b,,c" gives a, b and c. Duplicates
// stay.
std::vector<std::string> split_csv_values(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  auto trimmed = trim_optional(text);
  if (!trimmed) return out;
  // This view points into `trimmed`, which therefore has to outlive the loop.
  std::string_view rest = *trimmed;
  while (true) {
    auto comma = rest.find(',');
    auto item = unicode::trim(rest.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Splits at the first slash, so "refs/remotes/origin/feature/x" gives "origin" and "feature/x". A
// name without a slash, or with nothing on one side of it, gives no pair.
std::optional<std::pair<std::string, std::string>> parse_upstream_ref(std::string_view name) {
  constexpr std::string_view kRemotes = "refs/remotes/";
  if (name.starts_with(kRemotes)) name.remove_prefix(kRemotes.size());
  auto slash = name.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size()) return std::nullopt;
  return std::pair{std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

std::string normalize_local_branch_ref(std::string_view text) {
  constexpr std::string_view kHeads = "refs/heads/";
  auto rest = unicode::trim(text);
  while (rest.starts_with(kHeads)) rest.remove_prefix(kHeads.size());
  return std::string(unicode::trim(rest));
}

// For remote "origin", each of "refs/remotes/origin/main", "remotes/origin/main" and "origin/main"
// becomes "main".
std::string normalize_remote_target_branch(std::string_view remote, std::string_view branch) {
  auto rest = unicode::trim(branch);
  if (rest.starts_with("refs/remotes/")) {
    rest.remove_prefix(13);
  } else if (rest.starts_with("remotes/")) {
    rest.remove_prefix(8);
  }
  // The size test comes before the index, which keeps the access in range. The slash test stops a
  // branch such as "originals/x" from losing its beginning.
  if (!remote.empty() && rest.size() > remote.size() && rest.starts_with(remote) && rest[remote.size()] == '/') {
    rest.remove_prefix(remote.size() + 1);
  }
  return std::string(unicode::trim(rest));
}

// Builds the options that follow "%" in a Gerrit refspec, for example "topic=t,r=a,r=b,cc=c". It
// is empty when nothing was given, and the caller then leaves out the "%" as well.
std::string build_gerrit_push_suffix(const std::optional<std::string>& topic,
                                     const std::optional<std::string>& reviewers,
                                     const std::optional<std::string>& cc) {
  std::vector<std::string> parts;
  if (auto t = trim_optional(topic)) parts.push_back("topic=" + *t);
  for (auto& r : split_csv_values(reviewers)) parts.push_back("r=" + r);
  for (auto& c : split_csv_values(cc)) parts.push_back("cc=" + c);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

namespace {

// HEAD's short branch name when HEAD is a readable local branch.
std::optional<std::string> head_branch_short_name(git_repository* repository) {
  git_reference* raw = nullptr;
  // This also fails in a repository without commits, so a branch with no commit yet counts as no
  // branch.
  if (git_repository_head(&raw, repository) != 0) return std::nullopt;
  git_utils::Ref head(raw);
  if (!git_reference_is_branch(head.get())) return std::nullopt;
  const char* shorthand = git_reference_shorthand(head.get());
  if (!shorthand || !unicode::is_valid_utf8(shorthand)) return std::nullopt;
  return std::string(shorthand);
}

}  // namespace

Result<std::optional<std::string>> current_local_branch(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  auto name = head_branch_short_name(repository.get());
  if (!name) return std::optional<std::string>();
  auto normalized = normalize_local_branch_ref(*name);
  if (normalized.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(normalized));
}

// An empty answer means there is no upstream to use: HEAD is not on a branch, the branch has none
// set, or its name is unreadable. Failing to open the repository or look up the branch is an
// error.
Result<std::optional<std::pair<std::string, std::string>>> upstream_remote_and_branch(const std::string& root) {
  using Answer = std::optional<std::pair<std::string, std::string>>;
  auto repository = TRY(open_repository_at_root(root));
  auto name = head_branch_short_name(repository.get());
  if (!name) return Answer();
  git_reference* raw = nullptr;
  int rc = git_branch_lookup(&raw, repository.get(), name->c_str(), GIT_BRANCH_LOCAL);
  if (rc != 0) return Err(git_utils::libgit2_error_text(rc));
  git_utils::Ref branch(raw);
  auto upstream = git_utils::branch_upstream(repository.get(), *name);
  if (!upstream) return Answer();
  const char* full = git_reference_name(upstream.get());
  std::string text;
  // Full and short name lead to the same pair, since parse_upstream_ref strips the refs/remotes/
  // prefix if it is there.
  if (full && unicode::is_valid_utf8(full)) {
    text = full;
  } else if (const char* shorthand = git_reference_shorthand(upstream.get());
             shorthand && unicode::is_valid_utf8(shorthand)) {
    text = shorthand;
  } else {
    return Answer();
  }
  return parse_upstream_ref(text);
}

// A value starting with a dash could be read by git as an option. Leading blanks are ignored for
// the test, but the message shows the value as it was given.
Status check_not_option(const std::optional<std::string>& value, std::string_view what) {
  if (!value) return {};
  auto trimmed = unicode::trim(*value);
  if (trimmed.starts_with('-')) return Err(fmt::format("Invalid {}: {}", what, *value));
  return {};
}

Status push_with_upstream(const std::string& root) {
  auto upstream = TRY(upstream_remote_and_branch(root));
  if (!upstream) return run_git_command(root, {"push"});
  // HEAD is paired with the upstream's branch name explicitly, so the push goes there even if the
  // local branch is named differently.
  return run_git_command(root, {"push", "--end-of-options", upstream->first, "HEAD:" + upstream->second});
}

// Flags come first, then --end-of-options, then remote and refspec. That order matters, as git
// takes whatever follows the marker as a plain value.
Status push_with_options(const std::string& root, const PushOptions& options) {
  std::vector<std::string> args{"push"};
  if (!options.run_hooks) args.emplace_back("--no-verify");
  if (options.force_with_lease) args.emplace_back("--force-with-lease");
  if (options.push_tags) args.emplace_back("--follow-tags");
  auto remote = trim_optional(options.remote);
  std::optional<std::string> branch;
  if (options.branch) {
    auto normalized = normalize_local_branch_ref(*options.branch);
    if (!normalized.empty()) branch = std::move(normalized);
  }
  auto current = TRY(current_local_branch(root));
  auto target = branch ? branch : current;
  // Picks the named remote, then the remote of the current upstream, then "origin". A failure to
  // read the upstream also ends at "origin" instead of stopping the push.
  auto push_remote = [&]() -> std::string {
    if (remote) return *remote;
    auto upstream = upstream_remote_and_branch(root);
    if (upstream && *upstream) return (*upstream)->first;
    return "origin";
  };
  if (options.push_to_gerrit) {
    auto remote_name = push_remote();
    if (!target) return Err("Branch is required for Gerrit push.");
    // Gerrit takes changes for review under refs/for/. Target "main" with topic "t" gives
    // "HEAD:refs/for/main%topic=t".
    std::string refspec = "HEAD:refs/for/" + *target;
    auto suffix = build_gerrit_push_suffix(options.topic, options.reviewers, options.cc);
    if (!suffix.empty()) refspec += "%" + suffix;
    args.emplace_back("--end-of-options");
    args.push_back(std::move(remote_name));
    args.push_back(std::move(refspec));
    return run_git_command(root, args);
  }
  if (!remote && !target) {
    // push_with_upstream builds its own argument list, so it is used only when no flag was chosen;
    // otherwise the flags collected above would be lost.
    if (options.force_with_lease || options.push_tags || !options.run_hooks) return run_git_command(root, args);
    return push_with_upstream(root);
  }
  args.emplace_back("--end-of-options");
  args.push_back(push_remote());
  // With a remote but no target, the refspec is left out and git's own push settings decide what
  // is sent.
  if (target) args.push_back("HEAD:" + *target);
  return run_git_command(root, args);
}

// Only builds the arguments; running them is left to the caller. The strategy must be one of four
// exact options, so request text cannot bring in other flags, and a blank one counts as not given.
Result<std::vector<std::string>> pull_arguments(const PullOptions& options) {
  std::vector<std::string> args{"pull"};
  if (auto strategy = trim_optional(options.strategy)) {
    if (*strategy != "--rebase" && *strategy != "--squash" && *strategy != "--ff-only" && *strategy != "--no-ff") {
      return Err("Unsupported pull strategy option.");
    }
    args.push_back(*strategy);
  }
  if (options.no_commit) args.emplace_back("--no-commit");
  if (options.no_verify) args.emplace_back("--no-verify");
  auto remote = trim_optional(options.remote);
  auto branch = trim_optional(options.branch);
  if (remote || branch) {
    args.emplace_back("--end-of-options");
    // git reads the first plain value as the remote, so a branch given alone needs "origin" in
    // front of it or it would be taken for the remote.
    args.push_back(remote ? *remote : std::string("origin"));
    if (branch) args.push_back(normalize_local_branch_ref(*branch));
  }
  return args;
}

}  // namespace tolvex::git
