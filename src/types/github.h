/*
 * Holds plain value records for issue and pull request data, with no behaviour beyond memberwise
 * equality. The list answers own their rows in a vector beside a separately stored total, and
 * authors and repository owners share one small login record. The macros at the end declare a
 * field table for each struct, which lets codec_of find a codec for it and, through the container
 * codecs, for vectors and optionals of it. Where that table gives a field default presence, an
 * absent key leaves the initialiser written here.
 */
#pragma once
// GitHub issues, pull requests, their comments and per-file diffs: read from
// what `gh` prints, from the daemon's answers, and written as answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

struct GitHubIssue {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string updated_at;
  bool operator==(const GitHubIssue&) const = default;
};

struct GitHubIssuesResponse {
  std::uint64_t total = 0;
  std::vector<GitHubIssue> issues;
  bool operator==(const GitHubIssuesResponse&) const = default;
};

struct GitHubPullRequestAuthor {
  std::string login;
  bool operator==(const GitHubPullRequestAuthor&) const = default;
};

struct GitHubPullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string updated_at;
  std::string created_at;
  std::string body;
  std::string head_ref_name;
  std::string base_ref_name;
  bool is_draft = false;
  // No author is distinct from an author with an empty login: JSON null reads as the first, a
  // record as the second.
  std::optional<GitHubPullRequestAuthor> author;
  bool operator==(const GitHubPullRequest&) const = default;
};

struct GitHubPullRequestsResponse {
  std::uint64_t total = 0;
  std::vector<GitHubPullRequest> pull_requests;
  bool operator==(const GitHubPullRequestsResponse&) const = default;
};

struct GitHubPullRequestComment {
  std::uint64_t id = 0;
  std::string body;
  std::string created_at;
  std::string url;
  std::optional<GitHubPullRequestAuthor> author;
  bool operator==(const GitHubPullRequestComment&) const = default;
};

struct GitHubPullRequestDiff {
  std::string path;
  std::string status;
  std::string diff;
  bool operator==(const GitHubPullRequestDiff&) const = default;
};

// One row of gh's pull-request listing for the workflow's existing-PR check.
struct GhExistingPrEntry {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string state;
  std::string head_ref_name;
  std::string base_ref_name;
  std::optional<GitHubPullRequestAuthor> head_repository_owner;
  bool operator==(const GhExistingPrEntry&) const = default;
};

}  // namespace tolvex::types

// Kept at global scope after the namespace closes, because the macro opens a specialisation by its
// qualified name and needs the struct complete.
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubIssue);
TOLVEX_DECLARE_RECORD(tolvex::types::GhExistingPrEntry);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubIssuesResponse);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubPullRequestAuthor);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubPullRequest);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubPullRequestsResponse);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubPullRequestComment);
TOLVEX_DECLARE_RECORD(tolvex::types::GitHubPullRequestDiff);
