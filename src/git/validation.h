#pragma once
// The rules a local branch name from a request must pass before any run.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace tolvex::git::validation {

// The trimmed name when git would take it as a new branch: not empty, a valid
// reference under refs/heads/, no NUL, and no leading "-" (which libgit2
// allows but git reads as an option).
Result<std::string> validate_local_branch_name(std::string_view name);

// Refuses a trimmed branch, ref or remote text that begins with "-" with
// "Invalid <what> name: <text>", so it never reaches git as an option.
Status refuse_option_like(std::string_view trimmed, std::string_view what = "branch");

// Refuses a repository path that can name no file ("Path is too long."):
// more than PATH_MAX bytes, or a name of more than NAME_MAX. git would match
// such a pathspec against the whole tree before finding nothing.
Status refuse_overlong_path(std::string_view path);

// Refuses a request whose text arguments (a command's parameters as an
// object; a list member counts each of its texts) hold a NUL, before anything
// runs: libgit2 and the system calls read C strings, so "keepme\0x" would
// name keepme. "Invalid branch name: <text>", "Invalid path: <text>", ...
// by the argument's key; the workspace id is no git argument.
Status refuse_nul_arguments(const nlohmann::json& params);

}  // namespace tolvex::git::validation
