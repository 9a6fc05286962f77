#pragma once
// Whether a workspace root is itself a repository, as libgit2 opens it: only
// then does a listing flag the entries git ignores.

#include <filesystem>

namespace tolvex::workspace_files {

// Opens the repository at exactly this folder, never searching upwards.
bool opens_as_repository(const std::filesystem::path& root);

}  // namespace tolvex::workspace_files
