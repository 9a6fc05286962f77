/*
 * Registers the git panel's commands with a Binder. A registered handler refuses NUL in its
 * arguments, then either forwards the call to the daemon or runs a local function that finds the
 * workspace's git root, checks the arguments and does the work through core::run_blocking. The
 * handlers share one immutable Context with the workspace map and the remote link. Most local
 * changes go through in_repository, which takes the repository's lock and checks its work tree
 * before git runs; plain reads take no lock here. Errors travel up through TRY, so the order of
 * the checks decides which message the caller sees.
 */
#include "git/commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "command_registry/remote_call.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "git/command_params.h"
#include "git/commands_branch.h"
#include "git/commands_pr_workflow.h"
#include "git/github.h"
#include "git/reads.h"
#include "git/validation.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository_files.h"
#include "types/json_io.h"
#include "utils/git_path.h"

namespace tolvex::git {

using command_registry::call_remote_typed;
using nlohmann::json;

namespace {

using command_registry::Binder;

// Shared as const by the registered handlers, which keep it alive through a shared_ptr, so a
// handler can run after register_git_commands has returned.
struct Context {
  // May be null; entry_of then answers with an error and does not dereference it.
  std::shared_ptr<const WorkspaceMap> workspaces;
  // Asked through on() at each call and not at registration, so the choice between daemon and
  // local work is made anew for a call.
  command_registry::RemoteLink remote;

  // Hands out a copy of the entry, so a handler holds no reference into the map while it waits for
  // git.
  Result<types::WorkspaceEntry> entry_of(const std::string& id) const {
    if (!workspaces) return Err("the application state is not loaded");
    return copy_workspace_entry(*workspaces, id);
  }
  // Fails with entry_of's error for an unknown workspace before it looks for a git root. Handlers
  // that must report something between the two steps call entry_of and resolve_git_root
  // separately.
  Result<std::string> root_of(const std::string& id) const {
    return git_utils::resolve_git_root(TRY(entry_of(id)));
  }
};
using ContextPtr = std::shared_ptr<const Context>;

// Both forms refuse a NUL in any git argument first (libgit2 would cut the
// name at it), whichever road the command then takes.
//
// A read: in remote mode forwarded with every key of its parameters (null
// when absent) and the daemon's answer read as Answer; else `local`. Either
// way the answer is written by Answer's field table.
template <class P, class Answer, class Local>
Status bind_read(Binder& binder, const ContextPtr& ctx, std::string_view name, Local local) {
  // The handler keeps its own std::string of the name, because the string_view may point at
  // characters that are gone by the time a call comes in. The name serves twice: as the key of the
  // binding and as the command asked of the daemon.
  return binder.bind<P, Answer>(name, [ctx, name = std::string(name), local](const P& p) -> Result<Answer> {
    TRY(validation::refuse_nul_arguments(types::to_parsed_value(p)));
    // Returns before `local`, so the workspace lookup and argument checks inside it do not run in
    // remote mode; the workspace id belongs to the daemon's side there.
    if (ctx->remote.on()) return call_remote_typed<Answer>(ctx->remote.call, name, types::to_parsed_value(p));
    return local(*ctx, p);
  });
}

// As bind_read, with the daemon's answer passed on as it came.
template <class P, class Answer, class Local>
Status bind_read_passed_on(Binder& binder, const ContextPtr& ctx, std::string_view name, Local local) {
  using Passed = command_registry::AnswerOf<Answer>;
  // Passed can hold either form of the answer: the daemon's JSON as received, or a local Answer,
  // which converts to it in the last return.
  return binder.bind<P, Passed>(name, [ctx, name = std::string(name), local](const P& p) -> Result<Passed> {
    TRY(validation::refuse_nul_arguments(types::to_parsed_value(p)));
    // Read as plain json and not as Answer, so keys that Answer's field table does not know
    // survive the trip.
    if (ctx->remote.on())
      return Passed::passed_on(TRY(call_remote_typed<json>(ctx->remote.call, name, types::to_parsed_value(p))));
    return TRY(local(*ctx, p));
  });
}

// A change: in remote mode forwarded (its answer dropped), else `local`.
// Answers nothing: null to the page, {"ok":true} to a remote client.
template <class P, class Local>
Status bind_change(Binder& binder, const ContextPtr& ctx, std::string_view name, Local local) {
  // bind_ok takes a handler that gives a Status, which is why a command with a result of its own
  // has to use bind_read even when it changes the repository.
  return binder.bind_ok<P>(name, [ctx, name = std::string(name), local](const P& p) -> Status {
    TRY(validation::refuse_nul_arguments(types::to_parsed_value(p)));
    if (ctx->remote.on()) {
      // The answer is dropped but its failure is not: TRY returns the daemon's error to the
      // caller.
      TRY(call_remote_typed<json>(ctx->remote.call, name, types::to_parsed_value(p)));
      return {};
    }
    return local(*ctx, p);
  });
}

// A change runs only where the repository's work tree is the workspace's
// folder: its config may name another folder (or none), and git would act
// there.
template <class Fn>
Status in_repository(const std::string& root, Fn fn) {
  // root and fn are captured by value, since the work may run on another thread. The guard lives
  // until fn has returned, and the work tree check comes after the lock, so check and git command
  // form one step for others that take the same lock.
  return core::run_blocking([root, fn]() -> Status {
    auto guard = lock_repository(root);
    TRY(git_utils::refuse_foreign_work_tree(root));
    return fn(root);
  });
}

// One file can stand for several paths, as action_paths_for_file decides. The first failure ends
// the loop; paths handled before it stay as fn left them. Callers run this inside in_repository,
// so the whole loop is under one lock.
Status for_each_path(const std::string& root, const std::string& path,
                     const std::function<Status(const std::string& root, const std::string& p)>& fn) {
  for (const auto& p : action_paths_for_file(root, path)) TRY(fn(root, p));
  return {};
}

// The strings stay optional, so that pull_arguments can tell an option not given from one given;
// the flags lose that difference and become false when absent.
PullOptions pull_options_of(const params::Pull& p) {
  return PullOptions{.remote = p.remote,
                     .branch = p.branch,
                     .strategy = p.strategy,
                     .no_commit = p.no_commit.value_or(false),
                     .no_verify = p.no_verify.value_or(false)};
}

// Hooks are the exception among the flags. A request with just pushTags true gives push_tags and
// run_hooks true, force_with_lease and push_to_gerrit false. Defaulting run_hooks to false would
// silently skip the repository's hooks.
PushOptions push_options_of(const params::Push& p) {
  return PushOptions{.remote = p.remote,
                     .branch = p.branch,
                     .force_with_lease = p.force_with_lease.value_or(false),
                     .push_tags = p.push_tags.value_or(false),
                     .run_hooks = p.run_hooks.value_or(true),
                     .push_to_gerrit = p.push_to_gerrit.value_or(false),
                     .topic = p.topic,
                     .reviewers = p.reviewers,
                     .cc = p.cc};
}

// The options are checked and the argument list is built before the lock is taken, so a refused
// pull neither waits for the repository nor starts git.
Status run_pull(const std::string& root, const PullOptions& options) {
  TRY(check_not_option(options.remote, "remote name"));
  TRY(check_not_option(options.branch, "branch name"));
  auto args = TRY(pull_arguments(options));
  return in_repository(root, [args](const std::string& r) { return run_git_command(r, args); });
}

// Unlike the pull, the arguments are not built here: push_with_options gets the options whole,
// under the lock.
Status run_push(const std::string& root, const PushOptions& options) {
  TRY(check_not_option(options.remote, "remote name"));
  TRY(check_not_option(options.branch, "branch name"));
  return in_repository(root, [options](const std::string& r) { return push_with_options(r, options); });
}

// Pull and push run under a single lock, so no other command that takes it can slip in between. A
// failed pull, such as one that stops on a conflict, returns at once and nothing is pushed.
Status run_sync(const std::string& root) {
  return in_repository(root, [](const std::string& r) -> Status {
    TRY(run_git_command(r, {"pull"}));
    return push_with_upstream(r);
  });
}

// The raw text is checked first and trimmed afterwards. A blank input can come back as an empty
// string, so a caller that needs a commit tests for that itself, as reset_git_commit does.
Result<std::string> commit_hash_of(const std::string& raw) {
  TRY(check_not_option(raw, "commit reference"));
  return std::string(unicode::trim(raw));
}

// A blank mode is the mixed reset; a mode git is not asked for ("-x",
// "--upload-pack=…", "merge") is refused, so nothing is reset on a guess.
Result<std::string> reset_flag(const std::string& mode) {
  // Compared in trimmed lower case, so " Hard " becomes "hard" and gives "--hard"; the error below
  // shows the text trimmed but in its own case.
  auto m = unicode::to_lower(unicode::trim(mode));
  if (m == "soft") return "--soft";
  if (m == "hard") return "--hard";
  if (m == "keep") return "--keep";
  if (m == "mixed" || m.empty()) return "--mixed";
  return Err("Invalid reset mode: " + std::string(unicode::trim(mode)));
}

// The local functions capture nothing and get the Context as an argument. What goes into
// run_blocking is captured by value, so the work does not depend on the parameters staying alive.
Status bind_reads(Binder& b, const ContextPtr& ctx) {
  // The inner parentheses around a binding are needed: the preprocessor would take the comma
  // between template arguments as a separator of macro arguments.
  TRY((bind_read_passed_on<params::Workspace, GitStatusSnapshot>(
      b, ctx, "get_git_status", [](const Context& c, const params::Workspace& p) -> Result<GitStatusSnapshot> {
    auto root = TRY(c.root_of(p.workspace_id));
    return core::run_blocking([root] { return read_git_status(root); });
  })));
  TRY((bind_read<params::Workspace, std::vector<WorkingTreeFileDiff>>(
      b, ctx, "get_git_diffs", [](const Context& c, const params::Workspace& p) -> Result<std::vector<WorkingTreeFileDiff>> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root] { return read_working_tree_diffs(root); });
      })));
  TRY((bind_read<params::PathInWorkspace, std::string>(
      b, ctx, "get_git_file_full_diff", [](const Context& c, const params::PathInWorkspace& p) -> Result<std::string> {
        auto root = TRY(c.root_of(p.workspace_id));
        // Refused before any blocking work starts. The length is judged on the normalized path,
        // while the reader gets the path as it was sent.
        TRY(validation::refuse_overlong_path(utils::normalize_git_path(p.path)));
        return core::run_blocking([root, path = p.path] { return read_file_full_diff(root, path); });
      })));
  TRY((bind_read<params::Log, GitLogResponse>(b, ctx, "get_git_log", [](const Context& c, const params::Log& p) -> Result<GitLogResponse> {
    auto root = TRY(c.root_of(p.workspace_id));
    return core::run_blocking([root, limit = p.limit] { return read_git_log(root, limit); });
  })));
  TRY((bind_read<params::History, types::GitHistoryResponse>(
      b, ctx, "get_git_commit_history", [](const Context& c, const params::History& p) -> Result<types::GitHistoryResponse> {
        // A plain copy, field by field; the handler judges none of the filters and leaves absent
        // ones empty for read_commit_history.
        HistoryQuery q{.branch = p.branch,
                       .query = p.query,
                       .author = p.author,
                       .date_from = p.date_from,
                       .date_to = p.date_to,
                       .snapshot_id = p.snapshot_id,
                       .offset = p.offset,
                       .limit = p.limit};
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, q] { return read_commit_history(root, q); });
      })));
  TRY((bind_read<params::CommitDetails, types::GitCommitDetails>(
      b, ctx, "get_git_commit_details", [](const Context& c, const params::CommitDetails& p) -> Result<types::GitCommitDetails> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, hash = p.commit_hash, max_lines = p.max_diff_lines] {
          return read_commit_details(root, hash, max_lines);
        });
      })));
  TRY((bind_read<params::CommitDiff, std::vector<types::GitCommitDiff>>(
      b, ctx, "get_git_commit_diff", [](const Context& c, const params::CommitDiff& p) -> Result<std::vector<types::GitCommitDiff>> {
        auto root = TRY(c.root_of(p.workspace_id));
        // Captures the whole record, which copies its strings and optionals.
        return core::run_blocking([root, p] { return read_commit_diff(root, p.sha, p.path, p.context_lines); });
      })));
  TRY((bind_read<params::PushPreview, types::GitPushPreviewResponse>(
      b, ctx, "get_git_push_preview", [](const Context& c, const params::PushPreview& p) -> Result<types::GitPushPreviewResponse> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, p] { return read_push_preview(root, p.remote, p.branch, p.limit); });
      })));
  TRY((bind_read<params::CommitRef, std::string>(
      b, ctx, "resolve_git_commit_ref", [](const Context& c, const params::CommitRef& p) -> Result<std::string> {
        // Split into entry_of and resolve_git_root so that an unknown workspace is named first, a
        // blank target second and a missing git root last. Calling root_of here would put the last
        // error before the blank target.
        auto entry = TRY(c.entry_of(p.workspace_id));
        if (unicode::trim(p.target).empty()) return Err("Commit target cannot be empty.");
        auto root = TRY(git_utils::resolve_git_root(entry));
        return core::run_blocking([root, target = p.target] { return resolve_commit_ref(root, target); });
      })));
  TRY((bind_read<params::Roots, std::vector<std::string>>(
      b, ctx, "list_git_roots", [](const Context& c, const params::Roots& p) -> Result<std::vector<std::string>> {
        // Takes the entry without resolving a git root, because the folder may hold several
        // repositories below it and be none itself.
        auto entry = TRY(c.entry_of(p.workspace_id));
        // The walk starts at the workspace folder, not its git root.
        auto levels = std::clamp<std::uint32_t>(p.depth.value_or(2), 1, 6);
        // With no depth given levels is 2; a depth of 0 is raised to 1, one of 9 cut to 6, and 4
        // stays 4.
        return core::run_blocking([path = entry.path, levels]() -> Result<std::vector<std::string>> {
          return git_utils::list_git_roots(path, levels, 200);
        });
      })));
  TRY((bind_read<params::Workspace, std::optional<std::string>>(
      b, ctx, "get_git_remote", [](const Context& c, const params::Workspace& p) -> Result<std::optional<std::string>> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root] { return read_remote_url(root); });
      })));
  return {};
}

// Staging, unstaging or reverting no file is no success to report.
Status require_named_path(const std::string& path) {
  // Normalizing and trimming serve this test alone; the caller goes on with the path as it was
  // sent. Without the test, a blank path could reach for_each_path and the command might report
  // success for nothing done.
  if (unicode::trim(utils::normalize_git_path(path)).empty()) return Err("Path cannot be empty.");
  return {};
}

// The handlers for a single file follow one order: workspace and git root, then the path, then the
// lock. Git receives a path after "--", so a file named "-f" is read as a path and not as an
// option.
Status bind_working_tree_changes(Binder& b, const ContextPtr& ctx) {
  TRY((bind_change<params::PathInWorkspace>(b, ctx, "stage_git_file", [](const Context& c, const params::PathInWorkspace& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    TRY(require_named_path(p.path));
    return in_repository(root, [path = p.path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& each) {
        // With -A a deleted file is staged as a deletion too.
        return run_git_command(rr, {"add", "-A", "--", each});
      });
    });
  })));
  TRY((bind_change<params::Workspace>(b, ctx, "stage_git_all", [](const Context& c, const params::Workspace& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    // With no path given, add -A covers the whole work tree, new and deleted files included.
    return in_repository(root, [](const std::string& r) { return run_git_command(r, {"add", "-A"}); });
  })));
  TRY((bind_change<params::PathInWorkspace>(b, ctx, "unstage_git_file", [](const Context& c, const params::PathInWorkspace& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    TRY(require_named_path(p.path));
    return in_repository(root, [path = p.path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& each) {
        // Resets the index entry to what HEAD holds; the file in the work tree keeps its changes.
        return run_git_command(rr, {"restore", "--staged", "--", each});
      });
    });
  })));
  TRY((bind_change<params::PathInWorkspace>(b, ctx, "revert_git_file", [](const Context& c, const params::PathInWorkspace& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    TRY(require_named_path(p.path));
    return in_repository(root, [path = p.path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& each) -> Status {
        // Three outcomes: for a modified tracked file this succeeds and ends the step. For an
        // untracked new.txt it fails, ls-files fails as well, and clean deletes the file. For a
        // tracked file that cannot be restored ls-files succeeds, and the error kept in `restored`
        // is returned.
        auto restored = run_git_command(rr, {"restore", "--staged", "--worktree", "--", each});
        if (restored) return {};
        // Only an untracked file is cleaned; otherwise restore's error stands
        // (clean answers success on a tracked file and changes nothing).
        if (run_git_command(rr, {"ls-files", "--error-unmatch", "--", each})) return restored;
        // By default git clean refuses to delete without -f.
        return run_git_command(rr, {"clean", "-f", "--", each});
      });
    });
  })));
  TRY((bind_change<params::Workspace>(b, ctx, "revert_git_all", [](const Context& c, const params::Workspace& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    return in_repository(root, [](const std::string& r) -> Status {
      // Tracked files go back to HEAD in index and work tree first; if that fails, the clean is
      // not run and untracked files are left alone.
      TRY(run_git_command(r, {"restore", "--staged", "--worktree", "--", "."}));
      // With -d untracked directories go as well. Ignored files stay, since -x is not given.
      return run_git_command(r, {"clean", "-f", "-d"});
    });
  })));
  TRY((bind_change<params::Commit>(b, ctx, "commit_git", [](const Context& c, const params::Commit& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    // Commits what is staged, as no -a is given. The message is an argument of its own right after
    // -m, so one that starts with a dash is still taken as text.
    return in_repository(root, [message = p.message](const std::string& r) { return run_git_command(r, {"commit", "-m", message}); });
  })));
  return {};
}

// These commands take a commit from the caller, and commit_hash_of screens it before it becomes a
// git argument.
Status bind_commit_changes(Binder& b, const ContextPtr& ctx) {
  TRY((bind_change<params::Reset>(b, ctx, "reset_git_commit", [](const Context& c, const params::Reset& p) -> Status {
    auto root = TRY(c.root_of(p.workspace_id));
    auto hash = TRY(commit_hash_of(p.commit_hash));
    // Without a revision git reset would fall back to HEAD, and with --hard that would throw away
    // local changes nobody asked to lose.
    if (hash.empty()) return Err("commit hash is required");
    auto flag = TRY(reset_flag(p.mode));
    // git refuses "--end-of-options" in reset; "--" ends the revision instead.
    return in_repository(root, [hash, flag](const std::string& r) {
      // Mode "Soft" and hash " abc123 " run as git reset --soft abc123 --.
      return run_git_command(r, {"reset", flag, hash, "--"});
    });
  })));
  // Two commands from one body. The handler captures the verb as a pointer, which is sound because
  // both are string literals; the name is copied by bind_change.
  for (const auto& [name, verb] : {std::pair<std::string_view, const char*>{"revert_commit", "revert"},
                                   std::pair<std::string_view, const char*>{"cherry_pick_commit", "cherry-pick"}}) {
    TRY((bind_change<params::CommitInWorkspace>(b, ctx, name, [verb](const Context& c, const params::CommitInWorkspace& p) -> Status {
      auto root = TRY(c.root_of(p.workspace_id));
      auto hash = TRY(commit_hash_of(p.commit_hash));
      std::vector<std::string> args{verb};
      // git revert may open an editor for the message, and no one is there to close it; a plain
      // cherry-pick reuses the commit's message without asking.
      if (std::string_view(verb) == "revert") args.emplace_back("--no-edit");
      // Everything after --end-of-options is read as a revision or path, so the hash cannot act as
      // an option. A revert of abc123 runs as git revert --no-edit --end-of-options abc123.
      args.insert(args.end(), {"--end-of-options", hash});
      return in_repository(root, [args](const std::string& r) { return run_git_command(r, args); });
    })));
  }
  return {};
}

Status bind_remote_changes(Binder& b, const ContextPtr& ctx) {
  TRY((bind_change<params::Fetch>(b, ctx, "git_fetch", [](const Context& c, const params::Fetch& p) -> Status {
    // Checked before the workspace is looked up, so an option-like remote is reported even when
    // the workspace is unknown.
    TRY(check_not_option(p.remote, "remote name"));
    auto root = TRY(c.root_of(p.workspace_id));
    auto remote = trim_optional(p.remote);
    // Remote "origin" gives git fetch --end-of-options origin. When trim_optional leaves no name,
    // --all fetches from the configured remotes.
    std::vector<std::string> args = remote ? std::vector<std::string>{"fetch", "--end-of-options", *remote}
                                           : std::vector<std::string>{"fetch", "--all"};
    return in_repository(root, [args](const std::string& r) { return run_git_command(r, args); });
  })));
  TRY((bind_change<params::Pull>(b, ctx, "pull_git", [](const Context& c, const params::Pull& p) -> Status {
    return run_pull(TRY(c.root_of(p.workspace_id)), pull_options_of(p));
  })));
  TRY((bind_change<params::Push>(b, ctx, "push_git", [](const Context& c, const params::Push& p) -> Status {
    return run_push(TRY(c.root_of(p.workspace_id)), push_options_of(p));
  })));
  // The short forms run with every option absent.
  TRY((bind_change<params::Workspace>(b, ctx, "git_pull", [](const Context& c, const params::Workspace& p) -> Status {
    return run_pull(TRY(c.root_of(p.workspace_id)), PullOptions{});
  })));
  TRY((bind_change<params::Workspace>(b, ctx, "git_push", [](const Context& c, const params::Workspace& p) -> Status {
    return run_push(TRY(c.root_of(p.workspace_id)), PushOptions{});
  })));
  // Two names for the same work, bound in turn to equal handlers; in remote mode the daemon is
  // asked under the name the caller used.
  for (std::string_view name : {"sync_git", "git_sync"}) {
    TRY((bind_change<params::Workspace>(b, ctx, name, [](const Context& c, const params::Workspace& p) -> Status {
      return run_sync(TRY(c.root_of(p.workspace_id)));
    })));
  }
  return {};
}

// The trimmed revision of a diff, refused when blank or option-like.
Result<std::string> diff_revision(const std::string& raw, const char* blank_error) {
  std::string trimmed(unicode::trim(raw));
  if (trimmed.empty()) return Err(blank_error);
  TRY(validation::refuse_option_like(trimmed));
  return trimmed;
}

// Gives back the normalized path, unlike require_named_path, which merely tests. Trimming is for
// the blank test alone, so spaces at the ends of a real file name are kept.
Result<std::string> diff_path(const std::string& raw) {
  auto path = utils::normalize_git_path(raw);
  if (unicode::trim(path).empty()) return Err("Path cannot be empty.");
  TRY(validation::refuse_overlong_path(path));
  return path;
}

// Revisions and paths are judged on the calling side, before run_blocking, so a bad argument costs
// no git work. The same checks in the same order give the single-file and list forms equal error
// texts.
Status bind_branch_diffs(Binder& b, const ContextPtr& ctx) {
  using Diffs = std::vector<types::GitCommitDiff>;
  TRY((bind_read<params::BranchDiff, Diffs>(
      b, ctx, "get_git_branch_diff_between_branches", [](const Context& c, const params::BranchDiff& p) -> Result<Diffs> {
        auto root = TRY(c.root_of(p.workspace_id));
        auto from = TRY(diff_revision(p.from_branch, "From branch name cannot be empty."));
        auto to = TRY(diff_revision(p.to_branch, "To branch name cannot be empty."));
        // Equal after trimming means nothing can differ, so "main" against " main " answers an
        // empty list without running git. Two different names for one commit still go to
        // diff_file_list.
        if (from == to) return Diffs{};
        return core::run_blocking([root, from, to] { return commands_branch::diff_file_list(root, from, to); });
      })));
  TRY((bind_read<params::WorktreeDiff, Diffs>(
      b, ctx, "get_git_worktree_diff_against_branch", [](const Context& c, const params::WorktreeDiff& p) -> Result<Diffs> {
        auto root = TRY(c.root_of(p.workspace_id));
        auto branch = TRY(diff_revision(p.branch, "Branch name cannot be empty."));
        // nullopt in the place of the second revision asks for the work tree as the other side.
        return core::run_blocking([root, branch] { return commands_branch::diff_file_list(root, branch, std::nullopt); });
      })));
  TRY((bind_read<params::BranchFileDiff, types::GitCommitDiff>(
      b, ctx, "get_git_branch_file_diff_between_branches",
      [](const Context& c, const params::BranchFileDiff& p) -> Result<types::GitCommitDiff> {
        auto root = TRY(c.root_of(p.workspace_id));
        auto from = TRY(diff_revision(p.from_branch, "From branch name cannot be empty."));
        auto to = TRY(diff_revision(p.to_branch, "To branch name cannot be empty."));
        auto path = TRY(diff_path(p.path));
        // No shortcut for equal revisions here: the answer is one diff object and not a list, so
        // it is left to diff_one_file to build it.
        return core::run_blocking([root, from, to, path] { return commands_branch::diff_one_file(root, from, to, path); });
      })));
  TRY((bind_read<params::WorktreeFileDiff, types::GitCommitDiff>(
      b, ctx, "get_git_worktree_file_diff_against_branch",
      [](const Context& c, const params::WorktreeFileDiff& p) -> Result<types::GitCommitDiff> {
        auto root = TRY(c.root_of(p.workspace_id));
        auto branch = TRY(diff_revision(p.branch, "Branch name cannot be empty."));
        auto path = TRY(diff_path(p.path));
        return core::run_blocking(
            [root, branch, path] { return commands_branch::diff_one_file(root, branch, std::nullopt, path); });
      })));
  return {};
}

// These answers are typed: in remote mode the daemon's JSON is read into the named type and
// written out again through its field table.
Status bind_github(Binder& b, const ContextPtr& ctx) {
  TRY((bind_read<params::Workspace, types::GitHubIssuesResponse>(
      b, ctx, "get_github_issues", [](const Context& c, const params::Workspace& p) -> Result<types::GitHubIssuesResponse> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root] { return read_github_issues(root); });
      })));
  TRY((bind_read<params::Workspace, types::GitHubPullRequestsResponse>(
      b, ctx, "get_github_pull_requests",
      [](const Context& c, const params::Workspace& p) -> Result<types::GitHubPullRequestsResponse> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root] { return read_github_pull_requests(root); });
      })));
  TRY((bind_read<params::PullRequest, std::vector<types::GitHubPullRequestDiff>>(
      b, ctx, "get_github_pull_request_diff",
      [](const Context& c, const params::PullRequest& p) -> Result<std::vector<types::GitHubPullRequestDiff>> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, n = p.pr_number] { return read_github_pull_request_diff(root, n); });
      })));
  TRY((bind_read<params::PullRequest, std::vector<types::GitHubPullRequestComment>>(
      b, ctx, "get_github_pull_request_comments",
      [](const Context& c, const params::PullRequest& p) -> Result<std::vector<types::GitHubPullRequestComment>> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, n = p.pr_number] { return read_github_pull_request_comments(root, n); });
      })));
  TRY((bind_read<params::Workspace, types::GitPrWorkflowDefaults>(
      b, ctx, "get_git_pr_workflow_defaults", [](const Context& c, const params::Workspace& p) -> Result<types::GitPrWorkflowDefaults> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root] { return read_pr_workflow_defaults(root); });
      })));
  // Creates something yet is bound as a read, because the caller needs the GitPrWorkflowResult and
  // bind_change would answer nothing.
  TRY((bind_read<params::PrWorkflow, types::GitPrWorkflowResult>(
      b, ctx, "create_git_pr_workflow", [](const Context& c, const params::PrWorkflow& p) -> Result<types::GitPrWorkflowResult> {
        PrWorkflowRequest request{.upstream_repo = p.upstream_repo,
                                  .base_branch = p.base_branch,
                                  .head_owner = p.head_owner,
                                  .head_branch = p.head_branch,
                                  .title = p.title,
                                  .body = p.body,
                                  .comment_after_create = p.comment_after_create,
                                  .comment_body = p.comment_body};
        // The request has been copied by now, so the work below needs just root and request.
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, request] { return run_pr_workflow(root, request); });
      })));
  return {};
}

// Merge and rebase differ in the verb alone. The verb is kept as a pointer in the work below, so
// callers must pass a string literal or something that lives as long.
Status merge_or_rebase(const Context& c, const std::string& workspace_id, const std::string& branch_arg, const char* verb) {
  auto root = TRY(c.root_of(workspace_id));
  std::string branch(unicode::trim(branch_arg));
  if (branch.empty()) return Err("Branch name cannot be empty.");
  TRY(validation::refuse_option_like(branch));
  return in_repository(root, [branch, verb](const std::string& r) {
    // Verb "merge" and branch " feature " run as git merge --end-of-options feature.
    return run_git_command(r, {verb, "--end-of-options", branch});
  });
}

// Most checks of branch names are left to commands_branch, which gets them as the caller sent
// them; the handlers here add the lock, the work tree check and the defaults.
Status bind_branches(Binder& b, const ContextPtr& ctx) {
  TRY((bind_read_passed_on<params::Workspace, GitBranchListResponse>(
      b, ctx, "list_git_branches", [](const Context& c, const params::Workspace& p) -> Result<GitBranchListResponse> {
    auto root = TRY(c.root_of(p.workspace_id));
    // The workspace id goes along because list_git_branches takes it besides the root.
    return core::run_blocking([root, id = p.workspace_id] { return commands_branch::list_git_branches(root, id); });
  })));
  TRY((bind_read<params::BranchCompare, types::GitBranchCompareCommitSets>(
      b, ctx, "get_git_branch_compare_commits",
      [](const Context& c, const params::BranchCompare& p) -> Result<types::GitBranchCompareCommitSets> {
        auto root = TRY(c.root_of(p.workspace_id));
        return core::run_blocking([root, p] {
          return commands_branch::compare_branch_commits(root, p.target_branch, p.current_branch, p.limit);
        });
      })));
  using commands_branch::StartPoint;
  // StartPoint tells create_branch how to read its last argument: here it starts at HEAD, in the
  // two commands below at a named branch or at a commit.
  TRY((bind_change<params::BranchName>(b, ctx, "create_git_branch", [](const Context& c, const params::BranchName& p) -> Status {
    return in_repository(TRY(c.root_of(p.workspace_id)), [name = p.name](const std::string& r) {
      return commands_branch::create_branch(r, name, StartPoint::Head, "");
    });
  })));
  TRY((bind_change<params::CreateFromBranch>(
      b, ctx, "create_git_branch_from_branch", [](const Context& c, const params::CreateFromBranch& p) -> Status {
        return in_repository(TRY(c.root_of(p.workspace_id)), [p](const std::string& r) {
          return commands_branch::create_branch(r, p.name, StartPoint::Branch, p.source_branch);
        });
      })));
  TRY((bind_change<params::CreateFromCommit>(
      b, ctx, "create_git_branch_from_commit", [](const Context& c, const params::CreateFromCommit& p) -> Status {
        return in_repository(TRY(c.root_of(p.workspace_id)), [p](const std::string& r) {
          return commands_branch::create_branch(r, p.name, StartPoint::Commit, p.commit_hash);
        });
      })));
  TRY((bind_change<params::BranchName>(b, ctx, "checkout_git_branch", [](const Context& c, const params::BranchName& p) -> Status {
    // The entry itself is not used. Looking it up first makes an unknown workspace the first
    // error, a blank name the second and a missing git root the third; root_of then looks it up
    // again.
    TRY(c.entry_of(p.workspace_id));
    if (unicode::trim(p.name).empty()) return Err("Branch name cannot be empty.");
    // in_repository holds the lock over the whole checkout, so the test for a clean tree, the
    // switch and the check of the branch reached see no other locked command in between.
    return in_repository(TRY(c.root_of(p.workspace_id)),
                         [name = p.name](const std::string& r) { return commands_branch::checkout_git_branch(r, name); });
  })));
  TRY((bind_change<params::RenameBranch>(b, ctx, "rename_git_branch", [](const Context& c, const params::RenameBranch& p) -> Status {
    return in_repository(TRY(c.root_of(p.workspace_id)), [p](const std::string& r) {
      return commands_branch::rename_git_branch(r, p.old_name, p.new_name);
    });
  })));
  TRY((bind_change<params::DeleteBranch>(b, ctx, "delete_git_branch", [](const Context& c, const params::DeleteBranch& p) -> Status {
    // Both flags must be asked for: absent means neither a forced delete nor the removal of a
    // worktree that has the branch checked out. In remote mode the second flag is left out of the
    // forwarded call.
    return in_repository(TRY(c.root_of(p.workspace_id)), [p](const std::string& r) {
      return commands_branch::delete_git_branch(r, p.name, p.force.value_or(false),
                                                p.remove_occupied_worktree.value_or(false));
    });
  })));
  TRY((bind_read<params::UpdateBranch, types::GitBranchUpdateResult>(
      b, ctx, "update_git_branch", [](const Context& c, const params::UpdateBranch& p) -> Result<types::GitBranchUpdateResult> {
        auto root = TRY(c.root_of(p.workspace_id));
        // Tested on the normalized name, so text that normalizes to nothing is refused too; the
        // update itself gets the name as sent.
        if (normalize_local_branch_ref(p.branch_name).empty()) return Err("Branch name cannot be empty.");
        return core::run_blocking([root, branch = p.branch_name]() -> Result<types::GitBranchUpdateResult> {
          // Repeats the steps of in_repository by hand, because that helper can return only a
          // Status and this command has a result. Keep the order the same: lock, work tree check,
          // then the change.
          auto guard = lock_repository(root);
          TRY(git_utils::refuse_foreign_work_tree(root));
          return commands_branch::update_git_branch_local(root, branch);
        });
      })));
  TRY((bind_change<params::BranchName>(b, ctx, "merge_git_branch", [](const Context& c, const params::BranchName& p) {
    return merge_or_rebase(c, p.workspace_id, p.name, "merge");
  })));
  TRY((bind_change<params::Rebase>(b, ctx, "rebase_git_branch", [](const Context& c, const params::Rebase& p) {
    return merge_or_rebase(c, p.workspace_id, p.onto_branch, "rebase");
  })));
  return {};
}

}  // namespace

// Moves the dependencies into one shared Context and binds the commands group by group. The first
// binding that fails ends the registration with its error; those made before it are not taken back
// here, so a caller should treat an error as a failed setup.
Status register_git_commands(command_registry::Binder& binder, GitCommandDeps deps) {
  auto ctx = std::make_shared<const Context>(Context{std::move(deps.workspaces), std::move(deps.remote)});
  TRY(bind_reads(binder, ctx));
  TRY(bind_working_tree_changes(binder, ctx));
  TRY(bind_commit_changes(binder, ctx));
  TRY(bind_remote_changes(binder, ctx));
  TRY(bind_branches(binder, ctx));
  TRY(bind_branch_diffs(binder, ctx));
  TRY(bind_github(binder, ctx));
  return {};
}

namespace commands {

// Called directly and not through a Binder, so it works on the given map and has neither the
// remote branch nor the NUL check. Entry and root are settled before run_blocking, so the blocking
// work does not touch the map. The selection goes on as given, which keeps an absent one distinct
// from an empty list.
Result<std::string> get_workspace_diff_for_commit_scope(const WorkspaceMap& workspaces,
                                                        const std::string& workspace_id,
                                                        const std::optional<std::vector<std::string>>& selection) {
  auto entry = TRY(copy_workspace_entry(workspaces, workspace_id));
  auto root = TRY(git_utils::resolve_git_root(entry));
  return core::run_blocking([root, selection] { return collect_commit_scope_diff(root, selection); });
}

}  // namespace commands
}  // namespace tolvex::git
