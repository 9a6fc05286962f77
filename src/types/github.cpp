#include "types/github.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<GitHubIssue>::schema() {
  using R = GitHubIssue;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubIssue", {
                         field<&R::number>("number", Presence::Required),
                         field<&R::title>("title", Presence::Required),
                         field<&R::url>("url", Presence::Required),
                         field<&R::updated_at>("updatedAt", Presence::Required),
                     });
  return schema;
}

const RecordSchema& RecordTraits<GitHubIssuesResponse>::schema() {
  using R = GitHubIssuesResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubIssuesResponse", {
                                  field<&R::total>("total", Presence::Required),
                                  field<&R::issues>("issues", Presence::Required),
                              });
  return schema;
}

const RecordSchema& RecordTraits<GhExistingPrEntry>::schema() {
  using R = GhExistingPrEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "GhExistingPrEntry", {
                               field<&R::number>("number", Presence::Required),
                               field<&R::title>("title", Presence::Required),
                               field<&R::url>("url", Presence::Required),
                               field<&R::state>("state", Presence::Required),
                               field<&R::head_ref_name>("headRefName", Presence::Required),
                               field<&R::base_ref_name>("baseRefName", Presence::Required),
                               field<&R::head_repository_owner>("headRepositoryOwner"),
                           });
  return schema;
}

const RecordSchema& RecordTraits<GitHubPullRequestAuthor>::schema() {
  using R = GitHubPullRequestAuthor;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubPullRequestAuthor", {
                                     field<&R::login>("login", Presence::Required),
                                 });
  return schema;
}

const RecordSchema& RecordTraits<GitHubPullRequest>::schema() {
  using R = GitHubPullRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubPullRequest", {
                               field<&R::number>("number", Presence::Required),
                               field<&R::title>("title", Presence::Required),
                               field<&R::url>("url", Presence::Required),
                               field<&R::updated_at>("updatedAt", Presence::Required),
                               field<&R::created_at>("createdAt", Presence::Required),
                               field<&R::body>("body", Presence::Required),
                               field<&R::head_ref_name>("headRefName", Presence::Required),
                               field<&R::base_ref_name>("baseRefName", Presence::Required),
                               field<&R::is_draft>("isDraft", Presence::Required),
                               field<&R::author>("author"),
                           });
  return schema;
}

const RecordSchema& RecordTraits<GitHubPullRequestsResponse>::schema() {
  using R = GitHubPullRequestsResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubPullRequestsResponse", {
                                        field<&R::total>("total", Presence::Required),
                                        field<&R::pull_requests>("pullRequests", Presence::Required),
                                    });
  return schema;
}

const RecordSchema& RecordTraits<GitHubPullRequestComment>::schema() {
  using R = GitHubPullRequestComment;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubPullRequestComment", {
                                      field<&R::id>("id", Presence::Required),
                                      field<&R::body>("body"),
                                      field<&R::created_at>("createdAt", Presence::Required),
                                      field<&R::url>("url"),
                                      field<&R::author>("author"),
                                  });
  return schema;
}

const RecordSchema& RecordTraits<GitHubPullRequestDiff>::schema() {
  using R = GitHubPullRequestDiff;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHubPullRequestDiff", {
                                   field<&R::path>("path", Presence::Required),
                                   field<&R::status>("status", Presence::Required),
                                   field<&R::diff>("diff", Presence::Required),
                               });
  return schema;
}
