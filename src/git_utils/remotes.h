#pragma once
// Remotes and upstreams read straight from the repository's configuration.
//
// libgit2 1.5 loses the match data of every regular expression that does not
// match (its git_regexp_match returns early), and its remote lookup and
// upstream resolution match such expressions on each call; these readers take
// the same answers from plain configuration lookups instead.

#include <optional>
#include <string>
#include <vector>

#include "git_utils/handles.h"

namespace tolvex::git_utils {

// The remote-tracking (or, for remote ".", local) branch a local branch
// follows, from branch.<name>.remote and .merge with the usual fetch mapping;
// null when none is configured or the reference does not exist.
Ref branch_upstream(git_repository* repository, const std::string& branch);

// The names of the configured remotes, sorted, each once.
std::vector<std::string> remote_names(git_repository* repository);

// remote.<name>.url as configured.
std::optional<std::string> remote_url(git_repository* repository, const std::string& name);

}  // namespace tolvex::git_utils
