/*
 * Answers whether a folder opens as a repository by passing the question to git_utils.
 */
#include "workspace_files/git_ignore_flags.h"

#include "git_utils/repository.h"

namespace tolvex::workspace_files {

bool opens_as_repository(const std::filesystem::path& root) {
  return git_utils::opens_as_repository_at(root);
}

}  // namespace tolvex::workspace_files
