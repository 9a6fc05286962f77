#include "workspace_files/git_ignore_flags.h"

#include <git2.h>

#include <string>

#include "git_utils/repository.h"

namespace tolvex::workspace_files {

GitIgnoreFlags::GitIgnoreFlags(const std::filesystem::path& root) {
  auto repository = git_utils::open_repository_no_search(root);
  if (repository) repository_ = repository->release();
}

GitIgnoreFlags::~GitIgnoreFlags() {
  if (repository_) git_repository_free(repository_);
}

bool GitIgnoreFlags::ignored(std::string_view relative) const {
  if (!repository_) return false;
  int ignored = 0;
  std::string path(relative);
  if (git_status_should_ignore(&ignored, repository_, path.c_str()) != 0) return false;
  return ignored != 0;
}

}  // namespace tolvex::workspace_files
