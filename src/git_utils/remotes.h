#pragma once
// Remotes and upstreams read straight from the repository's configuration.
//
// libgit2 1.5 loses the match data of every regular expression that does not
// match (its git_regexp_match returns early), and its remote lookup and
// upstream resolution match such expressions on each call; these readers take
// the same answers from plain configuration lookups instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_utils/handles.h"

namespace tolvex::git_utils {

// The remote-tracking (or, for remote ".", local) branch a local branch
// follows, from branch.<name>.remote and .merge with the usual fetch mapping;
// null when none is configured or the reference does not exist.
Ref branch_upstream(git_repository* repository, const std::string& branch);
// The same from a configuration snapshot the caller took once for many branches.
Ref branch_upstream(git_repository* repository, git_config* snapshot, const std::string& branch);
// A read-only snapshot of the repository's configuration; null when unreadable.
GitHandle<git_config, git_config_free> config_snapshot_of(git_repository* repository);

// The names of the configured remotes, sorted, each once.
std::vector<std::string> remote_names(git_repository* repository);

// remote.<name>.url as configured.
std::optional<std::string> remote_url(git_repository* repository, const std::string& name);

// The GitHub host every GitHub name, sign-in check and hint refers to.
inline constexpr std::string_view kGitHubHost = "github.com";

// "owner/repo" of a remote URL on the GitHub host (scp form, ssh:// or
// http(s):// with optional user information), ".git" and trailing "/" gone;
// none for another host or a path that is not two plain name segments, so
// no remote setting can steer an API path or a search query.
std::optional<std::string> parse_github_repo(std::string_view url);

}  // namespace tolvex::git_utils
