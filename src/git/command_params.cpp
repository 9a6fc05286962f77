/*
 * Ties the JSON keys of the git commands' parameters to the members of the structs in
 * command_params.h. A record's schema() builds its table once, in a function-local static, and
 * hands out a reference to it; commands.cpp reaches these tables by naming a record as the
 * parameter type of a binding. The same table serves both directions: reading a caller's arguments
 * into the struct and, through to_parsed_value, writing the struct out for the NUL check and for
 * the daemon. A std::optional member is listed as Nullable and a plain one as Required, in the
 * order the struct declares them.
 */
#include "git/command_params.h"

// Required fields are "missing or invalid `key`" to a remote client; optional
// ones of another type count as absent there, and the desktop's dispatcher
// refuses them with its own texts.

namespace tolvex::types {

// A local static is built on the first call, by one thread even when several ask at once, and the
// returned reference stays valid while the program runs. The member pointer is a template
// argument, so a key tied to a renamed or removed member fails to compile.
const RecordSchema& RecordTraits<git::params::Workspace>::schema() {
  using P = git::params::Workspace;
  static const RecordSchema schema = make_record_schema<P>("GitWorkspaceParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The path stands before the workspace here, while CommitInWorkspace has them the other way round.
// Keep the list in step with the struct, whose order is that of the commands' checks.
const RecordSchema& RecordTraits<git::params::PathInWorkspace>::schema() {
  using P = git::params::PathInWorkspace;
  static const RecordSchema schema = make_record_schema<P>("GitPathInWorkspaceParams", {
      field<&P::path>("path", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// A null limit leaves the member empty, and get_git_log hands that on to read_git_log instead of
// choosing a number itself.
const RecordSchema& RecordTraits<git::params::Log>::schema() {
  using P = git::params::Log;
  static const RecordSchema schema = make_record_schema<P>("GitLogParams", {
      field<&P::limit>("limit", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// A request with nothing but workspaceId is complete: it reads as eight empty optionals, which
// get_git_commit_history copies one by one into a HistoryQuery.
const RecordSchema& RecordTraits<git::params::History>::schema() {
  using P = git::params::History;
  static const RecordSchema schema = make_record_schema<P>("GitHistoryParams", {
      field<&P::branch>("branch", Presence::Nullable),
      field<&P::query>("query", Presence::Nullable),
      field<&P::author>("author", Presence::Nullable),
      field<&P::date_from>("dateFrom", Presence::Nullable),
      field<&P::date_to>("dateTo", Presence::Nullable),
      field<&P::snapshot_id>("snapshotId", Presence::Nullable),
      field<&P::offset>("offset", Presence::Nullable),
      field<&P::limit>("limit", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The camel-case keys are the wire names. Changing one changes what callers must send and what the
// daemon receives, while renaming the C++ member behind it changes neither.
const RecordSchema& RecordTraits<git::params::CommitDetails>::schema() {
  using P = git::params::CommitDetails;
  static const RecordSchema schema = make_record_schema<P>("GitCommitDetailsParams", {
      field<&P::commit_hash>("commitHash", Presence::Required),
      field<&P::max_diff_lines>("maxDiffLines", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The commit's key is "sha" here and "commitHash" in CommitDetails, Reset and CommitInWorkspace;
// they are separate wire names and cannot be exchanged.
const RecordSchema& RecordTraits<git::params::CommitDiff>::schema() {
  using P = git::params::CommitDiff;
  static const RecordSchema schema = make_record_schema<P>("GitCommitDiffParams", {
      field<&P::sha>("sha", Presence::Required),
      field<&P::path>("path", Presence::Nullable),
      field<&P::context_lines>("contextLines", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// Remote and branch are Required for a preview, unlike in Push and Pull, where both may be null.
const RecordSchema& RecordTraits<git::params::PushPreview>::schema() {
  using P = git::params::PushPreview;
  static const RecordSchema schema = make_record_schema<P>("GitPushPreviewParams", {
      field<&P::remote>("remote", Presence::Required),
      field<&P::branch>("branch", Presence::Required),
      field<&P::limit>("limit", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The target is a reference still to be resolved, so it has a key of its own and is not called a
// hash.
const RecordSchema& RecordTraits<git::params::CommitRef>::schema() {
  using P = git::params::CommitRef;
  static const RecordSchema schema = make_record_schema<P>("GitCommitRefParams", {
      field<&P::target>("target", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// A null depth is not the same as 0: list_git_roots turns null into 2 and raises 0 to 1.
const RecordSchema& RecordTraits<git::params::Roots>::schema() {
  using P = git::params::Roots;
  static const RecordSchema schema = make_record_schema<P>("GitRootsParams", {
      field<&P::depth>("depth", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

const RecordSchema& RecordTraits<git::params::Commit>::schema() {
  using P = git::params::Commit;
  static const RecordSchema schema = make_record_schema<P>("GitCommitParams", {
      field<&P::message>("message", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The table asks for a mode but does not know which ones exist; reset_flag maps the text to a git
// option or refuses it.
const RecordSchema& RecordTraits<git::params::Reset>::schema() {
  using P = git::params::Reset;
  static const RecordSchema schema = make_record_schema<P>("GitResetParams", {
      field<&P::mode>("mode", Presence::Required),
      field<&P::commit_hash>("commitHash", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// Shared by revert_commit and cherry_pick_commit, which take the same arguments and differ in the
// git verb.
const RecordSchema& RecordTraits<git::params::CommitInWorkspace>::schema() {
  using P = git::params::CommitInWorkspace;
  static const RecordSchema schema = make_record_schema<P>("GitCommitInWorkspaceParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required),
      field<&P::commit_hash>("commitHash", Presence::Required)
  });
  return schema;
}

// A null remote is a full request of its own: git_fetch then asks for all remotes.
const RecordSchema& RecordTraits<git::params::Fetch>::schema() {
  using P = git::params::Fetch;
  static const RecordSchema schema = make_record_schema<P>("GitFetchParams", {
      field<&P::remote>("remote", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// Only pull_git reads this record. The short form git_pull binds Workspace, so none of these
// options can reach it.
const RecordSchema& RecordTraits<git::params::Pull>::schema() {
  using P = git::params::Pull;
  static const RecordSchema schema = make_record_schema<P>("GitPullParams", {
      field<&P::remote>("remote", Presence::Nullable),
      field<&P::branch>("branch", Presence::Nullable),
      field<&P::strategy>("strategy", Presence::Nullable),
      field<&P::no_commit>("noCommit", Presence::Nullable),
      field<&P::no_verify>("noVerify", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The flags are Nullable so that null stays distinct from false. For runHooks the two differ in
// effect: push_options_of turns null into true and keeps an explicit false.
const RecordSchema& RecordTraits<git::params::Push>::schema() {
  using P = git::params::Push;
  static const RecordSchema schema = make_record_schema<P>("GitPushParams", {
      field<&P::remote>("remote", Presence::Nullable),
      field<&P::branch>("branch", Presence::Nullable),
      field<&P::force_with_lease>("forceWithLease", Presence::Nullable),
      field<&P::push_tags>("pushTags", Presence::Nullable),
      field<&P::run_hooks>("runHooks", Presence::Nullable),
      field<&P::push_to_gerrit>("pushToGerrit", Presence::Nullable),
      field<&P::topic>("topic", Presence::Nullable),
      field<&P::reviewers>("reviewers", Presence::Nullable),
      field<&P::cc>("cc", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The target comes before the current branch, the order in which compare_branch_commits takes
// them. Both are strings, so a swap would still compile and would exchange the two sides of the
// comparison.
const RecordSchema& RecordTraits<git::params::BranchCompare>::schema() {
  using P = git::params::BranchCompare;
  static const RecordSchema schema = make_record_schema<P>("GitBranchCompareParams", {
      field<&P::target_branch>("targetBranch", Presence::Required),
      field<&P::current_branch>("currentBranch", Presence::Required),
      field<&P::limit>("limit", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The diff records put the workspace first and the revisions after it, matching the handlers,
// which look up the workspace before they judge a branch name.
const RecordSchema& RecordTraits<git::params::BranchDiff>::schema() {
  using P = git::params::BranchDiff;
  static const RecordSchema schema = make_record_schema<P>("GitBranchDiffParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required),
      field<&P::from_branch>("fromBranch", Presence::Required),
      field<&P::to_branch>("toBranch", Presence::Required)
  });
  return schema;
}

// One branch is enough, since the other side is the work tree: the handler passes nullopt where a
// second revision would stand.
const RecordSchema& RecordTraits<git::params::WorktreeDiff>::schema() {
  using P = git::params::WorktreeDiff;
  static const RecordSchema schema = make_record_schema<P>("GitWorktreeDiffParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required),
      field<&P::branch>("branch", Presence::Required)
  });
  return schema;
}

// A record of its own and not BranchDiff with an optional path, so that a request for one file's
// diff cannot leave the file out.
const RecordSchema& RecordTraits<git::params::BranchFileDiff>::schema() {
  using P = git::params::BranchFileDiff;
  static const RecordSchema schema = make_record_schema<P>("GitBranchFileDiffParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required),
      field<&P::from_branch>("fromBranch", Presence::Required),
      field<&P::to_branch>("toBranch", Presence::Required),
      field<&P::path>("path", Presence::Required)
  });
  return schema;
}

const RecordSchema& RecordTraits<git::params::WorktreeFileDiff>::schema() {
  using P = git::params::WorktreeFileDiff;
  static const RecordSchema schema = make_record_schema<P>("GitWorktreeFileDiffParams", {
      field<&P::workspace_id>("workspaceId", Presence::Required),
      field<&P::branch>("branch", Presence::Required),
      field<&P::path>("path", Presence::Required)
  });
  return schema;
}

// The key is plain "name" here, but "branchName" in UpdateBranch and "ontoBranch" in Rebase, so
// these records cannot stand in for one another.
const RecordSchema& RecordTraits<git::params::BranchName>::schema() {
  using P = git::params::BranchName;
  static const RecordSchema schema = make_record_schema<P>("GitBranchNameParams", {
      field<&P::name>("name", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The name is the branch to create and sourceBranch the one it starts from; the handler passes
// them on with StartPoint::Branch.
const RecordSchema& RecordTraits<git::params::CreateFromBranch>::schema() {
  using P = git::params::CreateFromBranch;
  static const RecordSchema schema = make_record_schema<P>("GitCreateFromBranchParams", {
      field<&P::name>("name", Presence::Required),
      field<&P::source_branch>("sourceBranch", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// Differs from CreateFromBranch in its second key, which goes to create_branch with
// StartPoint::Commit.
const RecordSchema& RecordTraits<git::params::CreateFromCommit>::schema() {
  using P = git::params::CreateFromCommit;
  static const RecordSchema schema = make_record_schema<P>("GitCreateFromCommitParams", {
      field<&P::name>("name", Presence::Required),
      field<&P::commit_hash>("commitHash", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

const RecordSchema& RecordTraits<git::params::RenameBranch>::schema() {
  using P = git::params::RenameBranch;
  static const RecordSchema schema = make_record_schema<P>("GitRenameBranchParams", {
      field<&P::old_name>("oldName", Presence::Required),
      field<&P::new_name>("newName", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// Emit::Never lets removeOccupiedWorktree be read but keeps it out of what to_parsed_value writes.
// bind_change forwards exactly that output, so a daemon gets name, force and workspaceId. Without
// the marker the key would travel along.
const RecordSchema& RecordTraits<git::params::DeleteBranch>::schema() {
  using P = git::params::DeleteBranch;
  static const RecordSchema schema = make_record_schema<P>("GitDeleteBranchParams", {
      field<&P::name>("name", Presence::Required),
      field<&P::force>("force", Presence::Nullable),
      field<&P::remove_occupied_worktree>("removeOccupiedWorktree", Presence::Nullable, Emit::Never),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

const RecordSchema& RecordTraits<git::params::UpdateBranch>::schema() {
  using P = git::params::UpdateBranch;
  static const RecordSchema schema = make_record_schema<P>("GitUpdateBranchParams", {
      field<&P::branch_name>("branchName", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

const RecordSchema& RecordTraits<git::params::Rebase>::schema() {
  using P = git::params::Rebase;
  static const RecordSchema schema = make_record_schema<P>("GitRebaseParams", {
      field<&P::onto_branch>("ontoBranch", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// One record for the diff and the comments of a pull request, both found by its number.
const RecordSchema& RecordTraits<git::params::PullRequest>::schema() {
  using P = git::params::PullRequest;
  static const RecordSchema schema = make_record_schema<P>("GitPullRequestParams", {
      field<&P::pr_number>("prNumber", Presence::Required),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

// The body and the two comment fields may be null and stay empty optionals up to
// PrWorkflowRequest; the remaining keys must come with the call.
const RecordSchema& RecordTraits<git::params::PrWorkflow>::schema() {
  using P = git::params::PrWorkflow;
  static const RecordSchema schema = make_record_schema<P>("GitPrWorkflowParams", {
      field<&P::upstream_repo>("upstreamRepo", Presence::Required),
      field<&P::base_branch>("baseBranch", Presence::Required),
      field<&P::head_owner>("headOwner", Presence::Required),
      field<&P::head_branch>("headBranch", Presence::Required),
      field<&P::title>("title", Presence::Required),
      field<&P::body>("body", Presence::Nullable),
      field<&P::comment_after_create>("commentAfterCreate", Presence::Nullable),
      field<&P::comment_body>("commentBody", Presence::Nullable),
      field<&P::workspace_id>("workspaceId", Presence::Required)
  });
  return schema;
}

}  // namespace tolvex::types
