#pragma once
// Which local files the "asset:" protocol may hand to the pages.
//
// Only files below registered roots: the workspace folders, the application's
// home and data folders and the agents' homes. Paths are made canonical with
// symbolic links resolved before they are compared, and a path with a
// component that begins with "." below its root is refused (hidden files).

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex::app_context {

class AssetScope {
 public:
  // Adds a root; a root that cannot be made canonical is kept as given.
  void allow_root(const std::filesystem::path& root);
  void remove_root(const std::filesystem::path& root);
  // Makes these the roots, all at once (a request never sees half of a change).
  void replace_roots(const std::vector<std::filesystem::path>& roots);
  std::vector<std::filesystem::path> roots() const;

  // The canonical path of an allowed file, or the refusal (status 403), logged
  // as "asset protocol not configured to allow the path: {}".
  Result<std::filesystem::path> resolve(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

}  // namespace tolvex::app_context
