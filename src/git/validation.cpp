/*
 * Checks request text before any git command or libgit2 call is made with it, answering a refusal
 * as an error and success as an empty status or the trimmed name. The branch check trims its input
 * itself, while the option and path checks judge the text exactly as given. The NUL check walks a
 * whole parameter object, stops at the first bad text and words its error through a fixed table of
 * argument keys. Nothing is kept between calls.
 */
#include "git/validation.h"

#include <climits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "git_utils/repository.h"

namespace tolvex::git::validation {

namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// What the error calls an argument, by its key.
std::string_view argument_label(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"branch", "branch name"},         {"name", "branch name"},          {"sourceBranch", "branch name"},
      {"targetBranch", "branch name"},   {"currentBranch", "branch name"}, {"fromBranch", "branch name"},
      {"toBranch", "branch name"},       {"oldName", "branch name"},       {"newName", "branch name"},
      {"branchName", "branch name"},     {"ontoBranch", "branch name"},    {"baseBranch", "branch name"},
      {"headBranch", "branch name"},     {"remote", "remote name"},        {"commitHash", "commit reference"},
      {"sha", "commit reference"},       {"target", "commit reference"},   {"path", "path"},
      {"message", "commit message"},     {"mode", "reset mode"},           {"strategy", "pull strategy"},
      {"upstreamRepo", "repository"},    {"headOwner", "repository owner"}, {"title", "pull request title"},
      {"body", "pull request text"},     {"commentBody", "pull request text"}, {"query", "search text"},
      {"author", "author"},              {"snapshotId", "history snapshot"}, {"topic", "review topic"},
      {"reviewers", "reviewers"},        {"cc", "cc"},
  };
  for (const auto& [k, label] : kLabels)
    if (k == key) return label;
  // A key without an entry is its own label, so the view returned here points into the caller's
  // key and must not outlive it.
  return key;
}

Status refuse_nul_text(std::string_view key, const nlohmann::json& value) {
  if (!value.is_string()) return {};
  const auto& text = value.get_ref<const std::string&>();
  if (!holds_nul(text)) return {};
  return Err(fmt::format("Invalid {}: {}", argument_label(key), unicode::trim(text)));
}

}  // namespace

Result<std::string> validate_local_branch_name(std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  if (holds_nul(trimmed) || trimmed.starts_with('-') ||
      !git_utils::is_valid_branch_name(trimmed)) {
    return Err("Invalid branch name: " + trimmed);
  }
  // The trimmed text is what passed the checks, so callers go on with this result and not with
  // their own input.
  return trimmed;
}

Status refuse_option_like(std::string_view trimmed, std::string_view what) {
  if (trimmed.starts_with('-')) return Err(fmt::format("Invalid {} name: {}", what, trimmed));
  return {};
}

Status refuse_overlong_path(std::string_view path) {
  if (path.size() > PATH_MAX) return Err("Path is too long.");
  std::size_t name = 0;
  for (char c : path) {
    // Counts the bytes since the last slash: "ab/cde" runs 1, 2, 0, 1, 2, 3. The limit is tested
    // at each byte, so an overlong folder name in the middle is refused as well as a last name.
    name = c == '/' ? 0 : name + 1;
    if (name > NAME_MAX) return Err("Path is too long.");
  }
  return {};
}

Status refuse_nul_arguments(const nlohmann::json& params) {
  if (!params.is_object()) return {};
  for (const auto& [key, value] : params.items()) {
    if (key == "workspaceId") continue;
    if (value.is_array()) {
      // Each member is reported under the list's own key, and the first one refused ends the
      // check.
      for (const auto& each : value) TRY(refuse_nul_text(key, each));
    } else {
      TRY(refuse_nul_text(key, value));
    }
  }
  return {};
}

}  // namespace tolvex::git::validation
