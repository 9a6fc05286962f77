#include "types/git.h"

using namespace tolvex::types;

namespace {
constexpr auto kGitRequired = Presence::Required;
constexpr auto kGitNullable = Presence::Nullable;
}  // namespace

const RecordSchema& RecordTraits<GitFileDiff>::schema() {
  using R = GitFileDiff;
  static const RecordSchema schema = make_record_schema<R>(
      "GitFileDiff", {
                         field<&R::path>("path", kGitRequired),
                         field<&R::diff>("diff", kGitRequired),
                         field<&R::is_binary>("isBinary"),
                         field<&R::is_image>("isImage"),
                         field<&R::old_image_data>("oldImageData", kGitNullable),
                         field<&R::new_image_data>("newImageData", kGitNullable),
                         field<&R::old_image_mime>("oldImageMime", kGitNullable),
                         field<&R::new_image_mime>("newImageMime", kGitNullable),
                     });
  return schema;
}

const RecordSchema& RecordTraits<GitCommitDiff>::schema() {
  using R = GitCommitDiff;
  static const RecordSchema schema = make_record_schema<R>(
      "GitCommitDiff", {
                           field<&R::path>("path", kGitRequired),
                           field<&R::status>("status", kGitRequired),
                           field<&R::diff>("diff", kGitRequired),
                           field<&R::is_binary>("isBinary"),
                           field<&R::is_image>("isImage"),
                           field<&R::old_image_data>("oldImageData", kGitNullable),
                           field<&R::new_image_data>("newImageData", kGitNullable),
                           field<&R::old_image_mime>("oldImageMime", kGitNullable),
                           field<&R::new_image_mime>("newImageMime", kGitNullable),
                       });
  return schema;
}

const RecordSchema& RecordTraits<GitFileStatus>::schema() {
  using R = GitFileStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "GitFileStatus", {
                           // Byte order: the status rows have always been written so.
                           field<&R::additions>("additions", kGitRequired),
                           field<&R::deletions>("deletions", kGitRequired),
                           field<&R::path>("path", kGitRequired),
                           field<&R::status>("status", kGitRequired),
                       });
  return schema;
}

const RecordSchema& RecordTraits<GitLogEntry>::schema() {
  using R = GitLogEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "GitLogEntry", {
                         field<&R::sha>("sha", kGitRequired),
                         field<&R::summary>("summary", kGitRequired),
                         field<&R::author>("author", kGitRequired),
                         field<&R::timestamp>("timestamp", kGitRequired),
                     });
  return schema;
}

const RecordSchema& RecordTraits<GitHistoryCommit>::schema() {
  using R = GitHistoryCommit;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHistoryCommit", {
                              field<&R::sha>("sha", kGitRequired),
                              field<&R::short_sha>("shortSha", kGitRequired),
                              field<&R::summary>("summary", kGitRequired),
                              field<&R::message>("message", kGitRequired),
                              field<&R::author>("author", kGitRequired),
                              field<&R::author_email>("authorEmail", kGitRequired),
                              field<&R::timestamp>("timestamp", kGitRequired),
                              field<&R::parents>("parents", kGitRequired),
                              field<&R::refs>("refs"),
                          });
  return schema;
}

const RecordSchema& RecordTraits<GitHistoryResponse>::schema() {
  using R = GitHistoryResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "GitHistoryResponse", {
                                field<&R::snapshot_id>("snapshotId", kGitRequired),
                                field<&R::total>("total", kGitRequired),
                                field<&R::offset>("offset", kGitRequired),
                                field<&R::limit>("limit", kGitRequired),
                                field<&R::has_more>("hasMore", kGitRequired),
                                field<&R::commits>("commits", kGitRequired),
                            });
  return schema;
}

const RecordSchema& RecordTraits<GitCommitFileChange>::schema() {
  using R = GitCommitFileChange;
  static const RecordSchema schema = make_record_schema<R>(
      "GitCommitFileChange", {
                                 field<&R::path>("path", kGitRequired),
                                 field<&R::old_path>("oldPath", kGitNullable),
                                 field<&R::status>("status", kGitRequired),
                                 field<&R::additions>("additions", kGitRequired),
                                 field<&R::deletions>("deletions", kGitRequired),
                                 field<&R::is_binary>("isBinary"),
                                 field<&R::is_image>("isImage"),
                                 field<&R::diff>("diff", kGitRequired),
                                 field<&R::line_count>("lineCount", kGitRequired),
                                 field<&R::truncated>("truncated", kGitRequired),
                             });
  return schema;
}

const RecordSchema& RecordTraits<GitCommitDetails>::schema() {
  using R = GitCommitDetails;
  static const RecordSchema schema = make_record_schema<R>(
      "GitCommitDetails", {
                              field<&R::sha>("sha", kGitRequired),
                              field<&R::summary>("summary", kGitRequired),
                              field<&R::message>("message", kGitRequired),
                              field<&R::author>("author", kGitRequired),
                              field<&R::author_email>("authorEmail", kGitRequired),
                              field<&R::committer>("committer", kGitRequired),
                              field<&R::committer_email>("committerEmail", kGitRequired),
                              field<&R::author_time>("authorTime", kGitRequired),
                              field<&R::commit_time>("commitTime", kGitRequired),
                              field<&R::parents>("parents", kGitRequired),
                              field<&R::files>("files", kGitRequired),
                              field<&R::total_additions>("totalAdditions", kGitRequired),
                              field<&R::total_deletions>("totalDeletions", kGitRequired),
                          });
  return schema;
}

const RecordSchema& RecordTraits<GitPushPreviewResponse>::schema() {
  using R = GitPushPreviewResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "GitPushPreviewResponse", {
                                    field<&R::source_branch>("sourceBranch", kGitRequired),
                                    field<&R::target_remote>("targetRemote", kGitRequired),
                                    field<&R::target_branch>("targetBranch", kGitRequired),
                                    field<&R::target_ref>("targetRef", kGitRequired),
                                    field<&R::target_found>("targetFound", kGitRequired),
                                    field<&R::has_more>("hasMore", kGitRequired),
                                    field<&R::commits>("commits", kGitRequired),
                                });
  return schema;
}

const RecordSchema& RecordTraits<GitBranchCompareCommitSets>::schema() {
  using R = GitBranchCompareCommitSets;
  static const RecordSchema schema = make_record_schema<R>(
      "GitBranchCompareCommitSets", {
                                        field<&R::target_only_commits>("targetOnlyCommits", kGitRequired),
                                        field<&R::current_only_commits>("currentOnlyCommits", kGitRequired),
                                    });
  return schema;
}

const RecordSchema& RecordTraits<GitBranchUpdateResult>::schema() {
  using R = GitBranchUpdateResult;
  static const RecordSchema schema = make_record_schema<R>(
      "GitBranchUpdateResult", {
                                   field<&R::branch>("branch", kGitRequired),
                                   field<&R::status>("status", kGitRequired),
                                   field<&R::reason>("reason"),
                                   field<&R::message>("message", kGitRequired),
                                   field<&R::worktree_path>("worktreePath"),
                               });
  return schema;
}

const RecordSchema& RecordTraits<GitBranchListItem>::schema() {
  using R = GitBranchListItem;
  static const RecordSchema schema = make_record_schema<R>(
      "GitBranchListItem", {
                               // Byte order: the listing has always been written so.
                               field<&R::ahead>("ahead", kGitRequired),
                               field<&R::behind>("behind", kGitRequired),
                               field<&R::head_sha>("headSha"),
                               field<&R::is_current>("isCurrent", kGitRequired),
                               field<&R::is_remote>("isRemote", kGitRequired),
                               field<&R::last_commit>("lastCommit", kGitRequired),
                               field<&R::name>("name", kGitRequired),
                               field<&R::remote>("remote"),
                               field<&R::upstream>("upstream"),
                           });
  return schema;
}

const RecordSchema& RecordTraits<BranchInfo>::schema() {
  using R = BranchInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "BranchInfo", {
                        field<&R::last_commit>("last_commit", kGitRequired),
                        field<&R::name>("name", kGitRequired),
                    });
  return schema;
}

const RecordSchema& RecordTraits<GitPrWorkflowDefaults>::schema() {
  using R = GitPrWorkflowDefaults;
  static const RecordSchema schema = make_record_schema<R>(
      "GitPrWorkflowDefaults", {
                                   field<&R::upstream_repo>("upstreamRepo", kGitRequired),
                                   field<&R::base_branch>("baseBranch", kGitRequired),
                                   field<&R::head_owner>("headOwner", kGitRequired),
                                   field<&R::head_branch>("headBranch", kGitRequired),
                                   field<&R::title>("title", kGitRequired),
                                   field<&R::body>("body", kGitRequired),
                                   field<&R::comment_body>("commentBody", kGitRequired),
                                   field<&R::can_create>("canCreate", kGitRequired),
                                   field<&R::disabled_reason>("disabledReason", kGitNullable),
                               });
  return schema;
}

const RecordSchema& RecordTraits<GitPrWorkflowStage>::schema() {
  using R = GitPrWorkflowStage;
  static const RecordSchema schema = make_record_schema<R>(
      "GitPrWorkflowStage", {
                                field<&R::key>("key", kGitRequired),
                                field<&R::status>("status", kGitRequired),
                                field<&R::detail>("detail", kGitRequired),
                                field<&R::command>("command", kGitNullable),
                                field<&R::stdout_text>("stdout", kGitNullable),
                                field<&R::stderr_text>("stderr", kGitNullable),
                            });
  return schema;
}

const RecordSchema& RecordTraits<GitPrExistingPullRequest>::schema() {
  using R = GitPrExistingPullRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "GitPrExistingPullRequest", {
                                      field<&R::number>("number", kGitRequired),
                                      field<&R::title>("title", kGitRequired),
                                      field<&R::url>("url", kGitRequired),
                                      field<&R::state>("state", kGitRequired),
                                      field<&R::head_ref_name>("headRefName", kGitRequired),
                                      field<&R::base_ref_name>("baseRefName", kGitRequired),
                                  });
  return schema;
}

const RecordSchema& RecordTraits<GitPrWorkflowResult>::schema() {
  using R = GitPrWorkflowResult;
  static const RecordSchema schema = make_record_schema<R>(
      "GitPrWorkflowResult", {
                                 field<&R::ok>("ok", kGitRequired),
                                 field<&R::status>("status", kGitRequired),
                                 field<&R::message>("message", kGitRequired),
                                 field<&R::error_category>("errorCategory", kGitNullable),
                                 field<&R::next_action_hint>("nextActionHint", kGitNullable),
                                 field<&R::pr_url>("prUrl", kGitNullable),
                                 field<&R::pr_number>("prNumber", kGitNullable),
                                 field<&R::existing_pr>("existingPr", kGitNullable),
                                 field<&R::retry_command>("retryCommand", kGitNullable),
                                 field<&R::stages>("stages", kGitRequired),
                             });
  return schema;
}
