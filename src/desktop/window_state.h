#pragma once
// Saved size, position, maximized and fullscreen state of each window, by
// label, in one JSON file of the data folder. Visibility is never saved: every
// window starts as its creator asks.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

namespace tolvex::desktop {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct SavedWindowState {
  int width = 0;   // logical, inner
  int height = 0;
  int x = 0;       // logical, outer
  int y = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
};

class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file);

  // Reads the file; a missing or damaged file leaves the store empty.
  void load();
  Status save() const;
  std::optional<SavedWindowState> get(const std::string& label) const;
  void put(const std::string& label, const SavedWindowState& state);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, SavedWindowState> states_;
};

}  // namespace tolvex::desktop
