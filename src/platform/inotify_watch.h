#pragma once
// Change notices for one folder's direct entries, from a single inotify
// instance that the whole process shares (the per-user instance limit is
// small). Events reach the callback on the watcher's own thread.
//
//   auto watch = TRY(FolderWatch::create(folder, [](const FolderEvent& e) { ... }));
//   // events flow until `watch` is destroyed

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace tolvex::platform {

struct FolderEvent {
  std::string name;   // the entry inside the folder; empty for the folder itself
  std::string kind;   // "create(file)", "modify(data(any))", "remove(folder)", ...
  std::string error;  // set when events were lost or the watch ended
  bool ended = false;  // the watch ended (the folder went away): nothing more comes
};

class FolderWatch {
 public:
  using Callback = std::function<void(const FolderEvent&)>;

  // "Failed to initialize watcher: ..." or "Failed to watch workspace path: ...".
  static Result<std::unique_ptr<FolderWatch>> create(const std::filesystem::path& folder, Callback callback);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  FolderWatch() = default;
  int wd_ = -1;
  std::uint64_t id_ = 0;
};

// The kind text of an inotify event mask.
std::string folder_event_kind(std::uint32_t mask);

}  // namespace tolvex::platform
