#pragma once
// The `git` runs behind the panel's reads (diffs, listings) run no program
// that the repository's own config or attributes name: a cloned or unpacked
// repository may set `core.fsmonitor`, a diff driver's `command` or
// `textconv`, or a filter's `clean`/`smudge`/`process` to any command line,
// and git would run it on the next read. The user's own actions (stage,
// commit, checkout, fetch) do not come here and keep git's behaviour.
//
//   process::RunOptions options = ...;   // argv = {git, "diff", ...}
//   TRY(git::guard_repository_read(options));

#include <string>
#include <vector>

#include "core/process.h"
#include "core/result.h"

namespace tolvex::git {

// What a diff adds after "diff": no external diff program and no textconv.
inline const std::vector<std::string> kReadDiffFlags{"--no-ext-diff", "--no-textconv"};

// Turns a prepared run (argv[0] the git program, cwd the repository, env set)
// into a guarded read: `core.fsmonitor` off on its command line, and every
// filter driver and transport permission the repository's own config files
// (local and worktree scope, includes too) define overridden through
// GIT_CONFIG_COUNT, so no clean, smudge or process filter of theirs runs and
// no lazy fetch opens a transport they allow. The user's system and global
// filters (git-lfs) stay. Fails with git's text when the config cannot be
// listed, since the read would then fail too.
Status guard_repository_read(process::RunOptions& options);

}  // namespace tolvex::git
