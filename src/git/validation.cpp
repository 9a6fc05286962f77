#include "git/validation.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "git_utils/repository.h"

namespace tolvex::git::validation {

Result<std::string> validate_local_branch_name(std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("Branch name cannot be empty.");
  if (trimmed.find('\0') != std::string::npos || trimmed.starts_with('-') ||
      !git_utils::is_valid_branch_name(trimmed)) {
    return Err("Invalid branch name: " + trimmed);
  }
  return trimmed;
}

Status refuse_option_like(std::string_view trimmed, std::string_view what) {
  if (trimmed.starts_with('-')) return Err(fmt::format("Invalid {} name: {}", what, trimmed));
  return {};
}

}  // namespace tolvex::git::validation
