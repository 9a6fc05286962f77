#pragma once
// GitHub issues, pull requests, a pull request's diff and its comments,
// through the user's own `gh` and its sign-in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/git.h"
#include "types/github.h"

struct git_repository;

namespace tolvex::git {

// "owner/repo" of the repository's "origin" (else its first remote).
Result<std::string> github_repo_from_path(const std::string& root);

// Runs `gh` in the root; its stdout, or the failure text.
Result<std::string> run_gh(const std::string& root, const std::vector<std::string>& args);

std::vector<types::GitHubPullRequestDiff> parse_pr_diff(std::string_view diff);

Result<types::GitHubIssuesResponse> read_github_issues(const std::string& root);
Result<types::GitHubPullRequestsResponse> read_github_pull_requests(const std::string& root);
Result<std::vector<types::GitHubPullRequestDiff>> read_github_pull_request_diff(const std::string& root,
                                                                                std::uint64_t number);
Result<std::vector<types::GitHubPullRequestComment>> read_github_pull_request_comments(const std::string& root,
                                                                                       std::uint64_t number);

// The owner and repository of a remote on the GitHub host; none otherwise.
std::optional<std::string> resolve_remote_repo(git_repository* repository, const std::string& remote);
// The branch refs/remotes/<remote>/HEAD points at.
std::optional<std::string> infer_remote_head_branch(git_repository* repository, const std::string& remote);
// The part of "owner/repo" before the first "/", trimmed; none when blank.
std::optional<std::string> parse_repo_owner(std::string_view repo);
// The proposed description of a pull request from `head` into `base`.
std::string default_pr_description(std::string_view base, std::string_view head);
// The approval comment, addressed to the owner or the generic maintainer.
std::string default_pr_comment(const std::optional<std::string>& owner);

// The form the pull-request workflow starts from, read from the repository.
Result<types::GitPrWorkflowDefaults> read_pr_workflow_defaults(const std::string& root);

}  // namespace tolvex::git
