#pragma once
// Which local files the "asset:" protocol may hand to the pages.
//
// Only files below registered roots: the workspace folders, the application's
// home and data folders and the agents' homes. Paths are made canonical with
// symbolic links resolved before they are compared, and a path with a
// component that begins with "." below its root is refused (hidden files).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex::app_context {

inline constexpr std::uintmax_t kChosenSoundByteLimit = 20ull * 1024 * 1024;

// Whether requested is the chosen sound file: the same file once both are
// made canonical, a regular file with an audio extension, within the limit.
bool is_chosen_sound(const std::filesystem::path& requested_canonical, const std::string& chosen);

class AssetScope {
 public:
  // Adds a root; a root that cannot be made canonical is kept as given.
  void allow_root(const std::filesystem::path& root);
  void remove_root(const std::filesystem::path& root);
  // Makes these the roots, all at once (a request never sees half of a change).
  void replace_roots(const std::vector<std::filesystem::path>& roots);
  std::vector<std::filesystem::path> roots() const;

  // Names the turn-end sound file the settings hold (asked on every request,
  // so a new choice is served at once). That one file is served wherever it
  // lies, but only when it is an audio file of at most kChosenSoundByteLimit.
  void set_chosen_sound(std::function<std::string()> source);

  // The canonical path of an allowed file, or the refusal (status 403), logged
  // as "asset protocol not configured to allow the path: {}".
  Result<std::filesystem::path> resolve(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
  std::function<std::string()> chosen_sound_;
};

}  // namespace tolvex::app_context
