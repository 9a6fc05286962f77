/*
 * Reads remotes and branch upstreams out of a configuration snapshot, and reduces a GitHub remote
 * URL to its "owner/repo" path. The lookups share two small helpers, one that takes the snapshot
 * and one that copies a single value out of it. A failed read ends in null, nullopt or an empty
 * list rather than an error, so a caller cannot tell an unreadable configuration from an absent
 * setting. The URL parser touches no repository and works on text such as the remote lookup
 * returns.
 */
#include "git_utils/remotes.h"

#include <algorithm>

#include "core/unicode.h"

namespace tolvex::git_utils {

namespace {

using Config = GitHandle<git_config, git_config_free>;
using ConfigIterator = GitHandle<git_config_iterator, git_config_iterator_free>;

Config config_snapshot(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) != 0) return nullptr;
  return Config(raw);
}

// Needs a snapshot: libgit2 refuses git_config_get_string on a live configuration. The pointer it
// gives belongs to the snapshot, so the value is copied before the caller can free that.
std::optional<std::string> config_string(git_config* config, const std::string& name) {
  const char* value = nullptr;
  if (git_config_get_string(&value, config, name.c_str()) != 0 || !value) return std::nullopt;
  return std::string(value);
}

}  // namespace

Ref branch_upstream(git_repository* repository, const std::string& branch) {
  auto config = config_snapshot(repository);
  if (!config) return nullptr;
  return branch_upstream(repository, config.get(), branch);
}

GitHandle<git_config, git_config_free> config_snapshot_of(git_repository* repository) {
  return config_snapshot(repository);
}

Ref branch_upstream(git_repository* repository, git_config* snapshot, const std::string& branch) {
  auto remote = config_string(snapshot, "branch." + branch + ".remote");
  auto merge = config_string(snapshot, "branch." + branch + ".merge");
  // Both keys are needed; a key set to nothing counts as unset, since an empty part would build a
  // malformed reference name.
  if (!remote || !merge || remote->empty() || merge->empty()) return nullptr;
  std::string target;
  if (*remote == ".") {
    // Remote "." means the branch follows one in this same repository, so merge is already the
    // full reference name.
    target = *merge;
  } else {
    constexpr std::string_view kHeads = "refs/heads/";
    std::string_view short_name = *merge;
    // With remote "origin" and merge "refs/heads/feature/x", the prefix goes and the target
    // becomes "refs/remotes/origin/feature/x". A merge value without the prefix is used whole.
    if (short_name.starts_with(kHeads)) short_name.remove_prefix(kHeads.size());
    target = "refs/remotes/" + *remote + "/" + std::string(short_name);
  }
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repository, target.c_str()) != 0) return nullptr;
  return Ref(raw);
}

std::vector<std::string> remote_names(git_repository* repository) {
  std::vector<std::string> names;
  auto config = config_snapshot(repository);
  if (!config) return names;
  git_config_iterator* raw = nullptr;
  if (git_config_iterator_new(&raw, config.get()) != 0) return names;
  // Declared after the snapshot, so it is freed before the configuration it walks.
  ConfigIterator iterator(raw);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iterator.get()) == 0) {
    std::string_view key = entry->name;
    if (!key.starts_with("remote.")) continue;
    key.remove_prefix(7);
    for (std::string_view suffix : {".url", ".pushurl"}) {
      // "remote.origin.pushurl" has become "origin.pushurl" here and yields "origin". The strict
      // size test drops a key with no name before the suffix, and a remote with neither kind of
      // URL is not listed.
      if (key.size() > suffix.size() && key.ends_with(suffix)) {
        names.emplace_back(key.substr(0, key.size() - suffix.size()));
        break;
      }
    }
  }
  std::sort(names.begin(), names.end());
  // A remote with several URLs, or with both url and pushurl, was added once for each; unique
  // drops only neighbours, hence the sort first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<std::string> remote_url(git_repository* repository, const std::string& name) {
  auto config = config_snapshot(repository);
  if (!config) return std::nullopt;
  return config_string(config.get(), "remote." + name + ".url");
}

namespace {

// Since "/" is not among the accepted characters, this also refuses a path with more than two
// parts: "a/b/c" splits into "a" and "b/c".
bool is_github_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  return std::all_of(segment.begin(), segment.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

}  // namespace

std::optional<std::string> parse_github_repo(std::string_view url) {
  auto text = unicode::trim(url);
  if (text.empty()) return std::nullopt;
  const std::string host(kGitHubHost);
  const std::string scp = "git@" + host + ":";
  const std::string ssh = "ssh://git@" + host + "/";
  std::string_view path;
  if (text.starts_with(scp)) {
    path = text;
    while (path.starts_with(scp)) path.remove_prefix(scp.size());
  } else if (text.starts_with(ssh)) {
    path = text;
    while (path.starts_with(ssh)) path.remove_prefix(ssh.size());
  } else {
    std::string_view rest;
    if (text.starts_with("https://")) {
      rest = text.substr(8);
    } else if (text.starts_with("http://")) {
      rest = text.substr(7);
    } else {
      return std::nullopt;
    }
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto authority = rest.substr(0, slash);
    // The last "@" ends the user information, so "github.com@other" is judged as host "other" and
    // refused. A port stays in the authority and makes the comparison fail.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority != host) return std::nullopt;
    path = rest.substr(slash + 1);
  }
  while (path.ends_with(".git")) path.remove_suffix(4);
  while (path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto owner = path.substr(0, slash);
  auto repo = path.substr(slash + 1);
  if (!is_github_segment(owner) || !is_github_segment(repo)) return std::nullopt;
  return std::string(path);
}

}  // namespace tolvex::git_utils
