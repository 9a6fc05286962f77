/*
 * Answers questions about a repository's GitHub side in two steps: libgit2 finds "owner/repo"
 * among the remotes, then a `gh` child process is run with that name and its JSON or patch text is
 * parsed into records. A failure in either step goes back to the caller as text, except in the
 * search count, where the size of the fetched list stands in. The pull request form is put
 * together from refs, remotes and the HEAD commit, and gives a reason when it cannot be used.
 * Nothing is kept between calls.
 */
#include "git/github.h"

#include <git2.h>

#include <algorithm>
#include <charconv>

#include "core/env.h"
#include "core/process.h"
#include "core/unicode.h"
#include "git/commands_branch.h"
#include "git/mod.h"
#include "git_utils/handles.h"
#include "git_utils/remotes.h"
#include "types/json_io.h"

namespace tolvex::git {

namespace {

// GitHub's search count; none when the run or its text fails.
std::optional<std::uint64_t> search_total(const std::string& root, const std::string& repo, std::string_view kind) {
  std::string query = "repo:" + repo + " " + std::string(kind) + " is:open";
  // The query goes into a URL, where a space has to be written as "+": "repo:o/r is:pr is:open"
  // becomes "repo:o/r+is:pr+is:open".
  std::replace(query.begin(), query.end(), ' ', '+');
  auto out = run_gh(root, {"api", "/search/issues?q=" + query, "--jq", ".total_count"});
  if (!out) return std::nullopt;
  std::string_view text = unicode::trim(*out);
  // std::from_chars accepts no leading plus, so one is taken off: "+57" gives 57, while "++57" and
  // "-1" give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: "57x" stops early and is refused, and a value above 64
  // bits sets the error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::string> github_repo_from_path(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  auto names = git_utils::remote_names(repository.get());
  std::string chosen;
  // "origin" wins wherever it stands in the list. If it turns out not to be on GitHub the call
  // fails; the other remotes are not tried in its place.
  if (std::find(names.begin(), names.end(), "origin") != names.end()) {
    chosen = "origin";
  } else {
    for (const auto& name : names) {
      // A name that is not valid UTF-8 is passed over, so the fallback is the first readable
      // remote, which need not be the first one listed.
      if (unicode::is_valid_utf8(name)) {
        chosen = name;
        break;
      }
    }
  }
  if (chosen.empty()) return Err("No git remote configured.");
  auto url = git_utils::remote_url(repository.get(), chosen);
  if (!url || !unicode::is_valid_utf8(*url)) return Err("Remote has no URL configured.");
  auto repo = git_utils::parse_github_repo(*url);
  if (!repo) return Err("Remote is not a GitHub repository.");
  return *repo;
}

// The `gh` found on the snapshot's PATH runs with that same environment, so the lookup has to come
// before the snapshot is moved into the options. The deadline bounds a `gh` that hangs, for
// example on the network.
Result<std::string> run_gh(const std::string& root, const std::vector<std::string>& args) {
  auto environment = env::snapshot();
  auto program = process::find_executable("gh", environment);
  if (!program) return Err("Failed to run gh: gh not found on PATH");
  process::RunOptions options;
  options.argv.push_back(*program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(environment);
  options.cwd = root;
  options.new_session = true;
  auto output = process::run(std::move(options), core::Deadline::after(kGitCommandTimeout.get()));
  if (!output) return Err("Failed to run gh: " + output.error());
  if (!output->status.success()) {
    // The reason is taken from stderr, then from stdout if stderr is blank, then from a fixed
    // sentence, so the error text is not empty.
    std::string err(unicode::trim(unicode::to_valid_utf8(output->stderr_text)));
    if (!err.empty()) return Err(std::move(err));
    std::string out(unicode::trim(unicode::to_valid_utf8(output->stdout_text)));
    if (!out.empty()) return Err(std::move(out));
    return Err("GitHub CLI command failed.");
  }
  // Cut output could still parse as a shorter patch, so it is an error and not a partial answer.
  TRY(process::refuse_cut_output(*output, "The output of gh"));
  return unicode::to_valid_utf8(output->stdout_text);
}

std::vector<types::GitHubPullRequestDiff> parse_pr_diff(std::string_view diff) {
  std::vector<types::GitHubPullRequestDiff> files;
  for (auto& entry : commands_branch::parse_patch_diff_entries(diff)) {
    files.push_back({.path = std::move(entry.path), .status = std::move(entry.status), .diff = std::move(entry.diff)});
  }
  return files;
}

Result<types::GitHubIssuesResponse> read_github_issues(const std::string& root) {
  auto repo = TRY(github_repo_from_path(root));
  // With no state given, `gh issue list` returns open issues, which matches the is:open of the
  // count below.
  auto out = TRY(run_gh(root, {"issue", "list", "--repo", repo, "--limit", "50", "--json", "number,title,url,updatedAt"}));
  auto issues = TRY(types::record_from_json_text<std::vector<types::GitHubIssue>>(out));
  // The list stops at 50, so the full number comes from a second call. If that fails, the total is
  // the fetched size, 50 at most. The size has to be read before the list is moved into the
  // response.
  auto total = search_total(root, repo, "is:issue").value_or(issues.size());
  return types::GitHubIssuesResponse{.total = total, .issues = std::move(issues)};
}

Result<types::GitHubPullRequestsResponse> read_github_pull_requests(const std::string& root) {
  auto repo = TRY(github_repo_from_path(root));
  auto out = TRY(run_gh(root, {"pr", "list", "--repo", repo, "--state", "open", "--limit", "50", "--json",
                               "number,title,url,updatedAt,createdAt,body,headRefName,baseRefName,isDraft,author"}));
  auto pulls = TRY(types::record_from_json_text<std::vector<types::GitHubPullRequest>>(out));
  // Same fallback as for issues: without a search count, the total is what was fetched.
  auto total = search_total(root, repo, "is:pr").value_or(pulls.size());
  return types::GitHubPullRequestsResponse{.total = total, .pull_requests = std::move(pulls)};
}

Result<std::vector<types::GitHubPullRequestDiff>> read_github_pull_request_diff(const std::string& root,
                                                                                std::uint64_t number) {
  auto repo = TRY(github_repo_from_path(root));
  // Colour codes would end up inside the patch lines that parse_pr_diff reads.
  auto out = TRY(run_gh(root, {"pr", "diff", std::to_string(number), "--repo", repo, "--color", "never"}));
  return parse_pr_diff(out);
}

Result<std::vector<types::GitHubPullRequestComment>> read_github_pull_request_comments(const std::string& root,
                                                                                       std::uint64_t number) {
  auto repo = TRY(github_repo_from_path(root));
  // The issues endpoint holds a pull request's conversation; comments on lines of the diff live
  // under another one. One page of 30 is read. The filter renames GitHub's snake_case fields to
  // those of the record, and a comment without a user gets a null author.
  auto out = TRY(run_gh(root, {"api", "/repos/" + repo + "/issues/" + std::to_string(number) + "/comments?per_page=30",
                               "--jq",
                               "[.[] | {id, body, createdAt: .created_at, url: .html_url, author: (if .user then "
                               "{login: .user.login} else null end)}]"}));
  return types::record_from_json_text<std::vector<types::GitHubPullRequestComment>>(out);
}

// Unlike github_repo_from_path, a missing, unreadable or non-GitHub remote is no error here, so
// the form can try the next one.
std::optional<std::string> resolve_remote_repo(git_repository* repository, const std::string& remote) {
  auto url = git_utils::remote_url(repository, remote);
  if (!url || !unicode::is_valid_utf8(*url)) return std::nullopt;
  return git_utils::parse_github_repo(*url);
}

std::optional<std::string> infer_remote_head_branch(git_repository* repository, const std::string& remote) {
  const std::string prefix = "refs/remotes/" + remote + "/";
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repository, (prefix + "HEAD").c_str()) != 0) return std::nullopt;
  git_utils::Ref ref(raw);
  // Null when the reference holds a commit id instead of a name, which then tells no branch.
  const char* target = git_reference_symbolic_target(ref.get());
  if (!target || !unicode::is_valid_utf8(target)) return std::nullopt;
  std::string_view text(target);
  // The target must lie under the same remote. For "upstream", "refs/remotes/upstream/release/1.2"
  // gives "release/1.2", slashes kept.
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string rest(unicode::trim(text.substr(prefix.size())));
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::optional<std::string> parse_repo_owner(std::string_view repo) {
  // Without a slash, find gives npos and the whole text is the owner; "/repo" has none.
  std::string owner(unicode::trim(repo.substr(0, repo.find('/'))));
  if (owner.empty()) return std::nullopt;
  return owner;
}

std::string default_pr_description(std::string_view base, std::string_view head) {
  // Read as "from head into base".
  return "## 背景\n- 从 `" + std::string(head) + "` 合并到 `" + std::string(base) +
         "`。\n\n## 改动点\n- \n\n## 验证\n- [ ] npm run typecheck\n- [ ] npm run lint";
}

std::string default_pr_comment(const std::optional<std::string>& owner) {
  return "@" + owner.value_or("maintainer") + " 麻烦审批，已完成验证。";
}

Result<types::GitPrWorkflowDefaults> read_pr_workflow_defaults(const std::string& root) {
  auto repository = TRY(open_repository_at_root(root));
  git_repository* repo = repository.get();
  types::GitPrWorkflowDefaults d;
  // No local branch leaves this blank and ends in a disabled_reason below, while a failed read
  // ends the call.
  d.head_branch = TRY(current_local_branch(root)).value_or("");
  auto upstream_repo = resolve_remote_repo(repo, "upstream");
  auto origin_repo = resolve_remote_repo(repo, "origin");
  // An upstream remote that is not on GitHub counts as absent here, and origin takes its place.
  d.upstream_repo = upstream_repo ? *upstream_repo : origin_repo.value_or("");
  std::optional<std::string> tracked;
  if (auto upstream = TRY(upstream_remote_and_branch(root))) {
    if (upstream->first == "origin" || upstream->first == "upstream") tracked = upstream->second;
  }
  // The base is the first found of upstream's HEAD branch, the branch tracked on origin or
  // upstream, origin's HEAD branch and "main".
  auto base = infer_remote_head_branch(repo, "upstream");
  if (!base) base = tracked;
  if (!base) base = infer_remote_head_branch(repo, "origin");
  d.base_branch = base.value_or("main");
  std::optional<std::string> owner;
  // The head branch is taken to live in origin, the fork. With origin me/app and upstream org/app,
  // head_owner is "me", while the comment further down addresses "@org".
  if (origin_repo) owner = parse_repo_owner(*origin_repo);
  if (!owner) owner = parse_repo_owner(d.upstream_repo);
  d.head_owner = owner.value_or("");

  std::string summary;
  git_object* raw = nullptr;
  // The suffix peels HEAD to a commit, which is what makes the cast below valid. In a repository
  // without commits this fails and the title falls back to the branch name.
  if (git_revparse_single(&raw, repo, "HEAD^{commit}") == 0) {
    git_utils::GitObject commit(raw);
    const char* text = git_commit_summary(reinterpret_cast<git_commit*>(commit.get()));
    if (text && unicode::is_valid_utf8(text)) summary = unicode::trim(text);
  }
  d.title = summary.empty() ? "chore(git): create pr for " + d.head_branch : summary;
  d.body = default_pr_description(unicode::trim(d.base_branch).empty() ? "main" : d.base_branch,
                                  unicode::trim(d.head_branch).empty() ? "HEAD" : d.head_branch);
  d.comment_body = default_pr_comment(parse_repo_owner(d.upstream_repo));
  // The first reason that applies is kept. With origin alone, upstream_repo was filled from origin
  // and passes its check, so the last test asks for the remote itself.
  if (unicode::trim(d.head_branch).empty()) {
    d.disabled_reason = "Current branch is unavailable (detached HEAD or no local branch).";
  } else if (unicode::trim(d.upstream_repo).empty()) {
    d.disabled_reason = "No GitHub remote detected. Configure upstream/origin remote first.";
  } else if (unicode::trim(d.head_owner).empty()) {
    d.disabled_reason = "Cannot infer fork owner from origin remote URL.";
  } else if (!git_utils::remote_url(repo, "upstream")) {
    // The workflow's range gate compares against upstream/<base>.
    d.disabled_reason = "Range gate requires remote `upstream`. Add it first, then retry PR workflow.";
  }
  d.can_create = !d.disabled_reason;
  return d;
}

}  // namespace tolvex::git
