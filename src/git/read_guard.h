#pragma once
// The `git` runs behind the panel's reads (diffs, listings) run no program
// that the repository's own config or attributes name: a cloned or unpacked
// repository may set `core.fsmonitor`, a diff driver's `command` or
// `textconv`, or a filter's `clean`/`smudge`/`process` to any command line,
// and git would run it on the next read. A read also never writes the index
// (every index write runs the `post-index-change` hook), never enters a
// submodule's working tree (whose own config names filters too) and never
// fetches (a partial clone fetches a missing blob through whatever transport
// program its config names). The user's own actions (stage, commit,
// checkout, fetch) do not come here and keep git's behaviour.
//
//   process::RunOptions options = ...;   // argv = {git, "diff", ...}
//   auto guarded = TRY(git::guard_repository_read(options));  // held until git ends

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "core/result.h"
#include "git_utils/repository.h"

namespace tolvex::git {

// What a diff or status read adds after its verb: no external diff program, no
// textconv, and a submodule's commit compared but its working tree not
// entered. (`git status` takes the last flag alone.)
inline constexpr std::string_view kReadSubmoduleFlag = "--ignore-submodules=dirty";
inline const std::vector<std::string> kReadDiffFlags{"--no-ext-diff", "--no-textconv", std::string(kReadSubmoduleFlag)};

// A read that stopped because a partial clone lacks contents it would have
// downloaded.
inline constexpr std::string_view kPartialCloneMissingText = git_utils::kPartialCloneMissingText;

// What the guard learnt of the repository while it read its config.
// Keep it until the run has ended: it owns the read's private index.
struct GuardedRead {
  // A partial clone: objects may be missing that git would fetch on demand.
  bool partial_clone = false;
  // The copy of the index the read's git works on (GIT_INDEX_FILE), removed
  // with the last holder.
  std::shared_ptr<void> private_index;
};

// Turns a prepared run (argv[0] the git program, cwd the repository, env set)
// into a guarded read: `core.fsmonitor` off, hooks looked up in /dev/null and
// every transport refused on its command line, optional locks off
// (GIT_OPTIONAL_LOCKS=0), no ssh program, and the index a private copy in its
// environment (git refreshes the index it reads, and the copy takes that
// write; without one, no refresh at all), and
// every filter driver, transport permission and upload-pack program the
// repository's own config files (local and worktree scope, includes too)
// define overridden through GIT_CONFIG_COUNT, so no clean, smudge or process
// filter of theirs runs and no lazy fetch opens a transport. Child gits (a
// submodule's, a lazy fetch) inherit all of it. The user's system and global
// filters (git-lfs) stay. Fails with git's text when the config cannot be
// listed, since the read would then fail too, and with the refusals of
// refuse_unreadable_repository when a file git opens is a pipe or a device
// (git would wait on it for good, or read it without end) or far too large.
Result<GuardedRead> guard_repository_read(process::RunOptions& options);

// What every read of a repository by the git program checks first, the
// guarded ones and the user's own question whether a folder is clean alike:
// git_utils::refuse_unreadable_repository_files and
// git_utils::refuse_unreadable_rule_files of the repository at `root`.
struct RepositoryReadCheck {
  bool commit_graph_sound = true;
};
Result<RepositoryReadCheck> refuse_unreadable_repository(const std::string& root);

// After a guarded read failed in a partial clone: whether the revisions name
// commits whose trees hold objects the clone lacks, so that a missing object,
// not a mistyped or deleted name, is what stopped it. Lists without fetching.
bool partial_clone_lacks_objects(const std::string& git_program, const std::string& root,
                                 const std::vector<std::string>& revisions);

}  // namespace tolvex::git
