#pragma once
// A real git repository in a temporary folder, driven through the git program.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

class GitRepo {
 public:
  // A new repository with branch "main" and a fixed author.
  GitRepo();

  const std::filesystem::path& path() const { return dir_.path(); }

  // Runs git in the repository; the error carries stderr on failure.
  Result<std::string> git(std::vector<std::string> args) const;
  // git, failing the test on error; returns stdout without the last newline.
  std::string must_git(std::vector<std::string> args) const;

  std::filesystem::path write(std::string_view rel, std::string_view content) const {
    return dir_.write(rel, content);
  }
  // Stages everything and commits; returns the new commit's id.
  std::string commit_all(std::string_view message) const;

 private:
  TempDir dir_;
};

}  // namespace tolvex::testing
