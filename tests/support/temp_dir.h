#pragma once
// Temporary folders for tests, removed with their contents at the end.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/env.h"

namespace tolvex::testing {

// Asks TempDir for a folder that no git repository holds: no folder above it
// has a `.git` entry, so "outside a repository" means that whatever the
// machine's temporary folder lies in.
struct OutsideRepository {};

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tolvex");
  TempDir(OutsideRepository, std::string_view prefix = "tolvex");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes a file below the folder, creating parent folders.
  std::filesystem::path write(std::string_view rel, std::string_view content) const;
  std::string read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// A fresh home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME point below a temporary folder through env overrides; the
// agents' home variables (CODEX_HOME, CLAUDE_HOME, ...) read as unset.
// Everything is restored when it goes away.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::filesystem::path write(std::string_view rel, std::string_view content) const {
    return dir_.write(rel, content);
  }

 private:
  env::ScopedOverrides saved_;
  TempDir dir_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tolvex::testing
