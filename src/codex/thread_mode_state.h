#pragma once
// The effective collaboration mode ("plan" or "code") of each thread of a
// Codex session, as the last turn started on it set it.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::codex {

class ThreadModeState {
 public:
  std::optional<std::string> get(std::string_view thread_id) const;
  // Stores the normalised mode; a mode that does not normalise removes the
  // thread's entry.
  void set(std::string_view thread_id, std::string_view mode);
  // Gives the target the source's mode when the source has one; answers it.
  std::optional<std::string> inherit(std::string_view source_thread_id, std::string_view target_thread_id);
  void clear(std::string_view thread_id);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> modes_;
};

}  // namespace tolvex::codex
