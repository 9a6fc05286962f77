#pragma once
// Finding git and the search path its children get.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/process.h"
#include "core/result.h"

namespace tolvex::utils {

// The first "git" file on PATH (absolute entries only), else the first of the
// usual install locations that exists.
Result<std::filesystem::path> resolve_git_binary();

// PATH plus the usual binary folders that it lacks.
std::string git_env_path();

// Backslashes to forward slashes, nothing else.
std::string normalize_git_path(std::string_view path);

// A child command for the program: no arguments, environment or folder yet.
// Our children are not tied to the handle's lifetime.
process::SpawnOptions async_command(const std::filesystem::path& program);

}  // namespace tolvex::utils
