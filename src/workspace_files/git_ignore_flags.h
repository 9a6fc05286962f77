#pragma once
// Whether the repository at a workspace root ignores a path, as libgit2 reads
// its ignore rules. A root that does not open as a repository flags nothing.

#include <filesystem>
#include <memory>
#include <string_view>

struct git_repository;

namespace tolvex::workspace_files {

class GitIgnoreFlags {
 public:
  // Opens the repository at exactly this folder, never searching upwards.
  explicit GitIgnoreFlags(const std::filesystem::path& root);
  ~GitIgnoreFlags();
  GitIgnoreFlags(const GitIgnoreFlags&) = delete;
  GitIgnoreFlags& operator=(const GitIgnoreFlags&) = delete;

  bool open() const { return repository_ != nullptr; }
  // A failed check counts as not ignored.
  bool ignored(std::string_view relative) const;

 private:
  git_repository* repository_ = nullptr;
};

}  // namespace tolvex::workspace_files
