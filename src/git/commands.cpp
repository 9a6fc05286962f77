#include "git/commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "command_registry/remote_call.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "git/commands_branch.h"
#include "git/commands_pr_workflow.h"
#include "git/github.h"
#include "git/reads.h"
#include "git/validation.h"
#include "types/json_io.h"
#include "utils/git_path.h"

namespace tolvex::git {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using command_registry::call_remote_typed;
using nlohmann::json;

namespace {

// The forwarded parameters: each key as the front end sent it, null when absent.
json forwarded(const CommandCall& call, std::initializer_list<std::string_view> keys) {
  json params = json::object();
  const json& args = call.args();
  for (auto key : keys) {
    std::string k(key);
    params[k] = args.is_object() && args.contains(k) ? args[k] : json();
  }
  return params;
}

struct Context {
  std::shared_ptr<const WorkspaceMap> workspaces;
  command_registry::RemoteLink remote;

  Result<std::string> root_of(const CommandCall& call) const {
    auto id = TRY(call.param<std::string>("workspaceId"));
    if (!workspaces) return Err("the application state is not loaded");
    auto entry = TRY(copy_workspace_entry(*workspaces, id));
    return git_utils::resolve_git_root(entry);
  }
};

using Handler = std::function<CommandAnswer(const Context&, CommandCall&)>;

// A read: forwarded as T in remote mode, else `local` on the blocking pool.
template <class T, class Local>
Handler read_command(std::initializer_list<std::string_view> keys, Local local) {
  std::vector<std::string_view> key_list(keys);
  return [key_list, local](const Context& ctx, CommandCall& call) -> CommandAnswer {
    if (ctx.remote.on()) {
      json params = json::object();
      for (auto key : key_list) params.update(forwarded(call, {key}));
      auto answer = TRY(call_remote_typed<T>(ctx.remote.call, call.command(), params));
      if constexpr (std::is_same_v<T, json>) {
        return AnswerValue(answer);
      } else {
        return AnswerValue::of(answer);
      }
    }
    return local(ctx, call);
  };
}

// A change: forwarded (answer dropped) in remote mode, else `local` under
// the repository's lock on the blocking pool; answers null.
template <class Local>
Handler change_command(std::initializer_list<std::string_view> keys, Local local) {
  std::vector<std::string_view> key_list(keys);
  return [key_list, local](const Context& ctx, CommandCall& call) -> CommandAnswer {
    if (ctx.remote.on()) {
      json params = json::object();
      for (auto key : key_list) params.update(forwarded(call, {key}));
      TRY(call_remote_typed<json>(ctx.remote.call, call.command(), params));
      return AnswerValue(nullptr);
    }
    TRY(local(ctx, call));
    return AnswerValue(nullptr);
  };
}

template <class Fn>
Status in_repository(const std::string& root, Fn fn) {
  return core::run_blocking([root, fn]() -> Status {
    auto guard = lock_repository(root);
    return fn(root);
  });
}

Status for_each_path(const std::string& root, const std::string& path,
                     const std::function<Status(const std::string& root, const std::string& p)>& fn) {
  for (const auto& p : action_paths_for_file(root, path)) TRY(fn(root, p));
  return {};
}

// A value of the wrong type is refused, as the page's other arguments are.
Result<PullOptions> pull_options_of(const CommandCall& call) {
  return PullOptions{.remote = TRY(call.optional_param<std::string>("remote")),
                     .branch = TRY(call.optional_param<std::string>("branch")),
                     .strategy = TRY(call.optional_param<std::string>("strategy")),
                     .no_commit = TRY(call.param_or<bool>("noCommit", false)),
                     .no_verify = TRY(call.param_or<bool>("noVerify", false))};
}

Result<PushOptions> push_options_of(const CommandCall& call) {
  return PushOptions{.remote = TRY(call.optional_param<std::string>("remote")),
                     .branch = TRY(call.optional_param<std::string>("branch")),
                     .force_with_lease = TRY(call.param_or<bool>("forceWithLease", false)),
                     .push_tags = TRY(call.param_or<bool>("pushTags", false)),
                     .run_hooks = TRY(call.param_or<bool>("runHooks", true)),
                     .push_to_gerrit = TRY(call.param_or<bool>("pushToGerrit", false)),
                     .topic = TRY(call.optional_param<std::string>("topic")),
                     .reviewers = TRY(call.optional_param<std::string>("reviewers")),
                     .cc = TRY(call.optional_param<std::string>("cc"))};
}

Status run_pull(const std::string& root, const PullOptions& options) {
  TRY(check_not_option(options.remote, "remote name"));
  TRY(check_not_option(options.branch, "branch name"));
  auto args = TRY(pull_arguments(options));
  return in_repository(root, [args](const std::string& r) { return run_git_command(r, args); });
}

Status run_push(const std::string& root, const PushOptions& options) {
  TRY(check_not_option(options.remote, "remote name"));
  TRY(check_not_option(options.branch, "branch name"));
  return in_repository(root, [options](const std::string& r) { return push_with_options(r, options); });
}

Status run_sync(const std::string& root) {
  return in_repository(root, [](const std::string& r) -> Status {
    TRY(run_git_command(r, {"pull"}));
    return push_with_upstream(r);
  });
}

Result<std::string> commit_hash_of(const CommandCall& call) {
  auto raw = TRY(call.param<std::string>("commitHash"));
  TRY(check_not_option(raw, "commit reference"));
  return std::string(unicode::trim(raw));
}

std::string reset_flag(const std::string& mode) {
  auto m = unicode::to_lower(unicode::trim(mode));
  if (m == "soft") return "--soft";
  if (m == "hard") return "--hard";
  if (m == "keep") return "--keep";
  return "--mixed";
}

using Handlers = std::vector<std::pair<std::string_view, Handler>>;

void add_read_handlers(Handlers& h) {
  h.emplace_back("get_git_status", read_command<json>({"workspaceId"}, [](const Context& ctx, CommandCall& call)
                                                                           -> CommandAnswer {
    auto root = TRY(ctx.root_of(call));
    return AnswerValue(TRY(core::run_blocking([root] { return read_git_status(root); })));
  }));
  h.emplace_back("get_git_diffs", read_command<std::vector<types::GitFileDiff>>(
                                      {"workspaceId"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                                        auto root = TRY(ctx.root_of(call));
                                        return AnswerValue::of(
                                            TRY(core::run_blocking([root] { return read_working_tree_diffs(root); })));
                                      }));
  h.emplace_back("get_git_file_full_diff",
                 read_command<std::string>({"workspaceId", "path"}, [](const Context& ctx, CommandCall& call)
                                                                        -> CommandAnswer {
                   auto path = TRY(call.param<std::string>("path"));
                   auto root = TRY(ctx.root_of(call));
                   return AnswerValue::of(TRY(core::run_blocking([root, path] { return read_file_full_diff(root, path); })));
                 }));
  h.emplace_back("get_git_log", read_command<GitLogResponse>({"workspaceId", "limit"}, [](const Context& ctx,
                                                                                          CommandCall& call)
                                                                                           -> CommandAnswer {
    auto limit = TRY(call.optional_param<std::uint32_t>("limit"));
    auto root = TRY(ctx.root_of(call));
    return AnswerValue::of(TRY(core::run_blocking([root, limit] { return read_git_log(root, limit); })));
  }));
  h.emplace_back(
      "get_git_commit_history",
      read_command<types::GitHistoryResponse>(
          {"workspaceId", "branch", "query", "author", "dateFrom", "dateTo", "snapshotId", "offset", "limit"},
          [](const Context& ctx, CommandCall& call) -> CommandAnswer {
            HistoryQuery q{.branch = TRY(call.optional_param<std::string>("branch")),
                           .query = TRY(call.optional_param<std::string>("query")),
                           .author = TRY(call.optional_param<std::string>("author")),
                           .date_from = TRY(call.optional_param<std::int64_t>("dateFrom")),
                           .date_to = TRY(call.optional_param<std::int64_t>("dateTo")),
                           .snapshot_id = TRY(call.optional_param<std::string>("snapshotId")),
                           .offset = TRY(call.optional_param<std::uint64_t>("offset")),
                           .limit = TRY(call.optional_param<std::uint64_t>("limit"))};
            auto root = TRY(ctx.root_of(call));
            return AnswerValue::of(TRY(core::run_blocking([root, q] { return read_commit_history(root, q); })));
          }));
  h.emplace_back("get_git_commit_details",
                 read_command<types::GitCommitDetails>(
                     {"workspaceId", "commitHash", "maxDiffLines"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto hash = TRY(call.param<std::string>("commitHash"));
                       auto max_lines = TRY(call.optional_param<std::uint32_t>("maxDiffLines"));
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(TRY(
                           core::run_blocking([root, hash, max_lines] { return read_commit_details(root, hash, max_lines); })));
                     }));
  h.emplace_back("get_git_commit_diff",
                 read_command<std::vector<types::GitCommitDiff>>(
                     {"workspaceId", "sha", "path", "contextLines"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto sha = TRY(call.param<std::string>("sha"));
                       auto path = TRY(call.optional_param<std::string>("path"));
                       auto context = TRY(call.optional_param<std::uint32_t>("contextLines"));
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(TRY(core::run_blocking(
                           [root, sha, path, context] { return read_commit_diff(root, sha, path, context); })));
                     }));
  h.emplace_back("get_git_push_preview",
                 read_command<types::GitPushPreviewResponse>(
                     {"workspaceId", "remote", "branch", "limit"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto remote = TRY(call.param<std::string>("remote"));
                       auto branch = TRY(call.param<std::string>("branch"));
                       auto limit = TRY(call.optional_param<std::uint32_t>("limit"));
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(TRY(core::run_blocking(
                           [root, remote, branch, limit] { return read_push_preview(root, remote, branch, limit); })));
                     }));
  h.emplace_back("resolve_git_commit_ref",
                 read_command<std::string>({"workspaceId", "target"}, [](const Context& ctx, CommandCall& call)
                                                                          -> CommandAnswer {
                   auto target = TRY(call.param<std::string>("target"));
                   auto id = TRY(call.param<std::string>("workspaceId"));
                   if (!ctx.workspaces) return Err("the application state is not loaded");
                   auto entry = TRY(copy_workspace_entry(*ctx.workspaces, id));
                   if (unicode::trim(target).empty()) return Err("Commit target cannot be empty.");
                   auto root = TRY(git_utils::resolve_git_root(entry));
                   return AnswerValue::of(TRY(core::run_blocking([root, target] { return resolve_commit_ref(root, target); })));
                 }));
  h.emplace_back("list_git_roots", read_command<std::vector<std::string>>(
                                       {"workspaceId", "depth"}, [](const Context& ctx, CommandCall& call)
                                                                     -> CommandAnswer {
                                         auto depth = TRY(call.optional_param<std::uint32_t>("depth"));
                                         auto id = TRY(call.param<std::string>("workspaceId"));
                                         if (!ctx.workspaces) return Err("the application state is not loaded");
                                         auto entry = TRY(copy_workspace_entry(*ctx.workspaces, id));
                                         // The walk starts at the workspace folder, not its git root.
                                         auto levels = std::clamp<std::uint32_t>(depth.value_or(2), 1, 6);
                                         return AnswerValue::of(git_utils::list_git_roots(entry.path, levels, 200));
                                       }));
  h.emplace_back("get_git_remote",
                 read_command<std::optional<std::string>>({"workspaceId"}, [](const Context& ctx, CommandCall& call)
                                                                               -> CommandAnswer {
                   auto root = TRY(ctx.root_of(call));
                   return AnswerValue::of(TRY(core::run_blocking([root] { return read_remote_url(root); })));
                 }));
}

void add_working_tree_handlers(Handlers& h) {
  h.emplace_back("stage_git_file", change_command({"workspaceId", "path"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto path = TRY(call.param<std::string>("path"));
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& p) {
        return run_git_command(rr, {"add", "-A", "--", p});
      });
    });
  }));
  h.emplace_back("stage_git_all", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [](const std::string& r) { return run_git_command(r, {"add", "-A"}); });
  }));
  h.emplace_back("unstage_git_file", change_command({"workspaceId", "path"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto path = TRY(call.param<std::string>("path"));
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& p) {
        return run_git_command(rr, {"restore", "--staged", "--", p});
      });
    });
  }));
  h.emplace_back("revert_git_file", change_command({"workspaceId", "path"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto path = TRY(call.param<std::string>("path"));
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [path](const std::string& r) {
      return for_each_path(r, path, [](const std::string& rr, const std::string& p) -> Status {
        auto restored = run_git_command(rr, {"restore", "--staged", "--worktree", "--", p});
        if (restored) return {};
        // Only an untracked file is cleaned; otherwise restore's error stands
        // (clean answers success on a tracked file and changes nothing).
        if (run_git_command(rr, {"ls-files", "--error-unmatch", "--", p})) return restored;
        return run_git_command(rr, {"clean", "-f", "--", p});
      });
    });
  }));
  h.emplace_back("revert_git_all", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [](const std::string& r) -> Status {
      TRY(run_git_command(r, {"restore", "--staged", "--worktree", "--", "."}));
      return run_git_command(r, {"clean", "-f", "-d"});
    });
  }));
  h.emplace_back("commit_git", change_command({"workspaceId", "message"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto message = TRY(call.param<std::string>("message"));
    auto root = TRY(ctx.root_of(call));
    return in_repository(root, [message](const std::string& r) { return run_git_command(r, {"commit", "-m", message}); });
  }));
}

void add_commit_and_remote_handlers(Handlers& h) {
  h.emplace_back("reset_git_commit",
                 change_command({"workspaceId", "commitHash", "mode"}, [](const Context& ctx, CommandCall& call) -> Status {
                   auto mode = TRY(call.param<std::string>("mode"));
                   TRY(call.param<std::string>("commitHash"));  // a missing argument is refused first
                   auto root = TRY(ctx.root_of(call));
                   auto hash = TRY(commit_hash_of(call));
                   if (hash.empty()) return Err("commit hash is required");
                   // git refuses "--end-of-options" in reset; "--" ends the revision instead.
                   return in_repository(root, [hash, flag = reset_flag(mode)](const std::string& r) {
                     return run_git_command(r, {"reset", flag, hash, "--"});
                   });
                 }));
  h.emplace_back("revert_commit",
                 change_command({"workspaceId", "commitHash"}, [](const Context& ctx, CommandCall& call) -> Status {
                   auto root = TRY(ctx.root_of(call));
                   auto hash = TRY(commit_hash_of(call));
                   return in_repository(root, [hash](const std::string& r) {
                     return run_git_command(r, {"revert", "--no-edit", "--end-of-options", hash});
                   });
                 }));
  h.emplace_back("cherry_pick_commit",
                 change_command({"workspaceId", "commitHash"}, [](const Context& ctx, CommandCall& call) -> Status {
                   auto root = TRY(ctx.root_of(call));
                   auto hash = TRY(commit_hash_of(call));
                   return in_repository(root, [hash](const std::string& r) {
                     return run_git_command(r, {"cherry-pick", "--end-of-options", hash});
                   });
                 }));

  h.emplace_back("git_fetch", change_command({"workspaceId", "remote"}, [](const Context& ctx, CommandCall& call) -> Status {
    auto remote_arg = TRY(call.optional_param<std::string>("remote"));
    TRY(check_not_option(remote_arg, "remote name"));
    auto root = TRY(ctx.root_of(call));
    auto remote = trim_optional(remote_arg);
    std::vector<std::string> args = remote ? std::vector<std::string>{"fetch", "--end-of-options", *remote}
                                           : std::vector<std::string>{"fetch", "--all"};
    return in_repository(root, [args](const std::string& r) { return run_git_command(r, args); });
  }));
  h.emplace_back("pull_git", change_command({"workspaceId", "remote", "branch", "strategy", "noCommit", "noVerify"},
                                            [](const Context& ctx, CommandCall& call) -> Status {
                                              auto options = TRY(pull_options_of(call));
                                              auto root = TRY(ctx.root_of(call));
                                              return run_pull(root, options);
                                            }));
  h.emplace_back("git_pull", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    return run_pull(TRY(ctx.root_of(call)), PullOptions{});
  }));
  h.emplace_back("push_git", change_command({"workspaceId", "remote", "branch", "forceWithLease", "pushTags", "runHooks",
                                             "pushToGerrit", "topic", "reviewers", "cc"},
                                            [](const Context& ctx, CommandCall& call) -> Status {
                                              auto options = TRY(push_options_of(call));
                                              auto root = TRY(ctx.root_of(call));
                                              return run_push(root, options);
                                            }));
  h.emplace_back("git_push", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    return run_push(TRY(ctx.root_of(call)), PushOptions{});
  }));
  h.emplace_back("sync_git", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    return run_sync(TRY(ctx.root_of(call)));
  }));
  h.emplace_back("git_sync", change_command({"workspaceId"}, [](const Context& ctx, CommandCall& call) -> Status {
    return run_sync(TRY(ctx.root_of(call)));
  }));
}

// A branch command's change under the repository's lock on the blocking pool.
template <class Fn>
Status branch_change(const Context& ctx, CommandCall& call, Fn fn) {
  auto root = TRY(ctx.root_of(call));
  return in_repository(root, fn);
}

Status merge_or_rebase(const Context& ctx, CommandCall& call, const char* key, const char* verb) {
  auto branch_arg = TRY(call.param<std::string>(key));
  auto root = TRY(ctx.root_of(call));
  std::string branch(unicode::trim(branch_arg));
  if (branch.empty()) return Err("Branch name cannot be empty.");
  TRY(validation::refuse_option_like(branch));
  return in_repository(root, [branch, verb](const std::string& r) {
    return run_git_command(r, {verb, "--end-of-options", branch});
  });
}

// The trimmed revision of a diff, refused when blank or option-like.
Result<std::string> diff_revision(const CommandCall& call, const char* key, const char* blank_error) {
  auto raw = TRY(call.param<std::string>(key));
  std::string trimmed(unicode::trim(raw));
  if (trimmed.empty()) return Err(blank_error);
  TRY(validation::refuse_option_like(trimmed));
  return trimmed;
}

Result<std::string> diff_path(const CommandCall& call) {
  auto path = utils::normalize_git_path(TRY(call.param<std::string>("path")));
  if (unicode::trim(path).empty()) return Err("Path cannot be empty.");
  return path;
}

void add_branch_diff_handlers(Handlers& h) {
  using Diffs = std::vector<types::GitCommitDiff>;
  h.emplace_back("get_git_branch_diff_between_branches",
                 read_command<Diffs>({"workspaceId", "fromBranch", "toBranch"},
                                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                                       auto root = TRY(ctx.root_of(call));
                                       auto from = TRY(diff_revision(call, "fromBranch", "From branch name cannot be empty."));
                                       auto to = TRY(diff_revision(call, "toBranch", "To branch name cannot be empty."));
                                       if (from == to) return AnswerValue::of(Diffs{});
                                       return AnswerValue::of(TRY(commands_branch::diff_file_list(root, from, to)));
                                     }));
  h.emplace_back("get_git_worktree_diff_against_branch",
                 read_command<Diffs>({"workspaceId", "branch"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                   auto root = TRY(ctx.root_of(call));
                   auto branch = TRY(diff_revision(call, "branch", "Branch name cannot be empty."));
                   return AnswerValue::of(TRY(commands_branch::diff_file_list(root, branch, std::nullopt)));
                 }));
  h.emplace_back("get_git_branch_file_diff_between_branches",
                 read_command<types::GitCommitDiff>(
                     {"workspaceId", "fromBranch", "toBranch", "path"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto root = TRY(ctx.root_of(call));
                       auto from = TRY(diff_revision(call, "fromBranch", "From branch name cannot be empty."));
                       auto to = TRY(diff_revision(call, "toBranch", "To branch name cannot be empty."));
                       auto path = TRY(diff_path(call));
                       return AnswerValue::of(TRY(commands_branch::diff_one_file(root, from, to, path)));
                     }));
  h.emplace_back("get_git_worktree_file_diff_against_branch",
                 read_command<types::GitCommitDiff>(
                     {"workspaceId", "branch", "path"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto root = TRY(ctx.root_of(call));
                       auto branch = TRY(diff_revision(call, "branch", "Branch name cannot be empty."));
                       auto path = TRY(diff_path(call));
                       return AnswerValue::of(TRY(commands_branch::diff_one_file(root, branch, std::nullopt, path)));
                     }));
}

void add_github_handlers(Handlers& h) {
  h.emplace_back("get_github_issues", read_command<types::GitHubIssuesResponse>(
                                          {"workspaceId"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                                            return AnswerValue::of(TRY(read_github_issues(TRY(ctx.root_of(call)))));
                                          }));
  h.emplace_back("get_github_pull_requests",
                 read_command<types::GitHubPullRequestsResponse>(
                     {"workspaceId"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       return AnswerValue::of(TRY(read_github_pull_requests(TRY(ctx.root_of(call)))));
                     }));
  h.emplace_back("get_github_pull_request_diff",
                 read_command<std::vector<types::GitHubPullRequestDiff>>(
                     {"workspaceId", "prNumber"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto number = TRY(call.param<std::uint64_t>("prNumber"));
                       return AnswerValue::of(TRY(read_github_pull_request_diff(TRY(ctx.root_of(call)), number)));
                     }));
  h.emplace_back("get_github_pull_request_comments",
                 read_command<std::vector<types::GitHubPullRequestComment>>(
                     {"workspaceId", "prNumber"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto number = TRY(call.param<std::uint64_t>("prNumber"));
                       return AnswerValue::of(TRY(read_github_pull_request_comments(TRY(ctx.root_of(call)), number)));
                     }));
}

void add_pr_handlers(Handlers& h) {
  h.emplace_back("get_git_pr_workflow_defaults",
                 read_command<types::GitPrWorkflowDefaults>(
                     {"workspaceId"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(TRY(core::run_blocking([root] { return read_pr_workflow_defaults(root); })));
                     }));
  h.emplace_back("create_git_pr_workflow",
                 read_command<types::GitPrWorkflowResult>(
                     {"workspaceId", "upstreamRepo", "baseBranch", "headOwner", "headBranch", "title", "body",
                      "commentAfterCreate", "commentBody"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       PrWorkflowRequest request{.upstream_repo = TRY(call.param<std::string>("upstreamRepo")),
                                                 .base_branch = TRY(call.param<std::string>("baseBranch")),
                                                 .head_owner = TRY(call.param<std::string>("headOwner")),
                                                 .head_branch = TRY(call.param<std::string>("headBranch")),
                                                 .title = TRY(call.param<std::string>("title")),
                                                 .body = TRY(call.optional_param<std::string>("body")),
                                                 .comment_after_create = TRY(call.optional_param<bool>("commentAfterCreate")),
                                                 .comment_body = TRY(call.optional_param<std::string>("commentBody"))};
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(
                           TRY(core::run_blocking([root, request] { return run_pr_workflow(root, request); })));
                     }));
}

void add_branch_handlers(Handlers& h) {
  h.emplace_back("list_git_branches", read_command<json>({"workspaceId"}, [](const Context& ctx, CommandCall& call)
                                                                              -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    auto root = TRY(ctx.root_of(call));
    return AnswerValue(TRY(core::run_blocking([root, id] { return commands_branch::list_git_branches(root, id); })));
  }));
  h.emplace_back("get_git_branch_compare_commits",
                 read_command<types::GitBranchCompareCommitSets>(
                     {"workspaceId", "targetBranch", "currentBranch", "limit"},
                     [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto target = TRY(call.param<std::string>("targetBranch"));
                       auto current = TRY(call.param<std::string>("currentBranch"));
                       auto limit = TRY(call.optional_param<std::uint64_t>("limit"));
                       auto root = TRY(ctx.root_of(call));
                       return AnswerValue::of(TRY(core::run_blocking([root, target, current, limit] {
                         return commands_branch::compare_branch_commits(root, target, current, limit);
                       })));
                     }));
  using commands_branch::StartPoint;
  struct Creation {
    std::string_view command;
    StartPoint start;
    std::string_view source_key;
  };
  for (const auto& c : {Creation{"create_git_branch", StartPoint::Head, ""},
                        Creation{"create_git_branch_from_branch", StartPoint::Branch, "sourceBranch"},
                        Creation{"create_git_branch_from_commit", StartPoint::Commit, "commitHash"}}) {
    auto local = [c](const Context& ctx, CommandCall& call) -> Status {
      auto name = TRY(call.param<std::string>("name"));
      std::string source;
      if (!c.source_key.empty()) source = TRY(call.param<std::string>(std::string(c.source_key)));
      return branch_change(ctx, call, [name, source, start = c.start](const std::string& r) {
        return commands_branch::create_branch(r, name, start, source);
      });
    };
    h.emplace_back(c.command, c.source_key.empty() ? change_command({"workspaceId", "name"}, local)
                                                   : change_command({"workspaceId", "name", c.source_key}, local));
  }
  h.emplace_back("checkout_git_branch", change_command({"workspaceId", "name"}, [](const Context& ctx, CommandCall& call)
                                                                                     -> Status {
    auto name = TRY(call.param<std::string>("name"));
    auto id = TRY(call.param<std::string>("workspaceId"));
    if (!ctx.workspaces) return Err("the application state is not loaded");
    TRY(copy_workspace_entry(*ctx.workspaces, id));
    if (unicode::trim(name).empty()) return Err("Branch name cannot be empty.");
    return branch_change(ctx, call, [name](const std::string& r) { return commands_branch::checkout_git_branch(r, name); });
  }));
  h.emplace_back("rename_git_branch", change_command({"workspaceId", "oldName", "newName"},
                                                     [](const Context& ctx, CommandCall& call) -> Status {
                                                       auto old_name = TRY(call.param<std::string>("oldName"));
                                                       auto new_name = TRY(call.param<std::string>("newName"));
                                                       return branch_change(ctx, call, [old_name, new_name](const std::string& r) {
                                                         return commands_branch::rename_git_branch(r, old_name, new_name);
                                                       });
                                                     }));
  // Whether to remove an occupying worktree is the page's own choice; the daemon never gets it.
  h.emplace_back("delete_git_branch", change_command({"workspaceId", "name", "force"},
                                                     [](const Context& ctx, CommandCall& call) -> Status {
                                                       auto name = TRY(call.param<std::string>("name"));
                                                       auto force = TRY(call.param_or<bool>("force", false));
                                                       auto remove = TRY(call.param_or<bool>("removeOccupiedWorktree", false));
                                                       return branch_change(ctx, call, [name, force, remove](const std::string& r) {
                                                         return commands_branch::delete_git_branch(r, name, force, remove);
                                                       });
                                                     }));
  h.emplace_back("update_git_branch",
                 read_command<types::GitBranchUpdateResult>(
                     {"workspaceId", "branchName"}, [](const Context& ctx, CommandCall& call) -> CommandAnswer {
                       auto branch = TRY(call.param<std::string>("branchName"));
                       auto root = TRY(ctx.root_of(call));
                       if (normalize_local_branch_ref(branch).empty()) return Err("Branch name cannot be empty.");
                       return AnswerValue::of(TRY(core::run_blocking([root, branch]() {
                         auto guard = lock_repository(root);
                         return commands_branch::update_git_branch_local(root, branch);
                       })));
                     }));
  h.emplace_back("merge_git_branch", change_command({"workspaceId", "name"}, [](const Context& ctx, CommandCall& call) {
    return merge_or_rebase(ctx, call, "name", "merge");
  }));
  h.emplace_back("rebase_git_branch", change_command({"workspaceId", "ontoBranch"}, [](const Context& ctx, CommandCall& call) {
    return merge_or_rebase(ctx, call, "ontoBranch", "rebase");
  }));
}

}  // namespace

Status register_git_commands(command_registry::Binder& binder, GitCommandDeps deps) {
  auto ctx = std::make_shared<Context>(Context{std::move(deps.workspaces), std::move(deps.remote)});
  Handlers handlers;
  add_read_handlers(handlers);
  add_working_tree_handlers(handlers);
  add_commit_and_remote_handlers(handlers);
  add_branch_handlers(handlers);
  add_branch_diff_handlers(handlers);
  add_github_handlers(handlers);
  add_pr_handlers(handlers);
  for (auto& [name, handler] : handlers) {
    TRY(binder.bind_command(name, [ctx, handler = std::move(handler)](CommandCall& call) { return handler(*ctx, call); }));
  }
  return {};
}

namespace commands {

Result<std::string> get_workspace_diff_for_commit_scope(const WorkspaceMap& workspaces,
                                                        const std::string& workspace_id,
                                                        const std::optional<std::vector<std::string>>& selection) {
  auto entry = TRY(copy_workspace_entry(workspaces, workspace_id));
  auto root = TRY(git_utils::resolve_git_root(entry));
  return core::run_blocking([root, selection] { return collect_commit_scope_diff(root, selection); });
}

}  // namespace commands
}  // namespace tolvex::git
