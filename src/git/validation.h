#pragma once
// The rules a local branch name from a request must pass before any run.

#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::git::validation {

// The trimmed name when git would take it as a new branch: not empty, a valid
// reference under refs/heads/, no NUL, and no leading "-" (which libgit2
// allows but git reads as an option).
Result<std::string> validate_local_branch_name(std::string_view name);

// Refuses a trimmed branch, ref or remote text that begins with "-" with
// "Invalid <what> name: <text>", so it never reaches git as an option.
Status refuse_option_like(std::string_view trimmed, std::string_view what = "branch");

}  // namespace tolvex::git::validation
