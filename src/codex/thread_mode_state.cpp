/*
 * Keeps one normalised mode per thread id in a map guarded by a mutex; a missing entry means no
 * mode is known.
 */
#include "codex/thread_mode_state.h"

#include "codex/collaboration_policy.h"

namespace tolvex::codex {

std::optional<std::string> ThreadModeState::get(std::string_view thread_id) const {
  std::lock_guard lock(mutex_);
  auto it = modes_.find(thread_id);
  if (it == modes_.end()) return std::nullopt;
  return it->second;
}

void ThreadModeState::set(std::string_view thread_id, std::string_view mode) {
  // Normalising needs no shared state, so it happens before the lock is taken.
  auto normalized = collaboration_policy::normalize_mode(mode);
  std::lock_guard lock(mutex_);
  if (!normalized) {
    if (auto it = modes_.find(thread_id); it != modes_.end()) modes_.erase(it);
    return;
  }
  modes_.insert_or_assign(std::string(thread_id), std::move(*normalized));
}

std::optional<std::string> ThreadModeState::inherit(std::string_view source_thread_id,
                                                    std::string_view target_thread_id) {
  // get and set each take the non-recursive mutex, so it must not be held here; the copy is
  // therefore not atomic.
  auto mode = get(source_thread_id);
  if (mode) set(target_thread_id, *mode);
  return mode;
}

void ThreadModeState::clear(std::string_view thread_id) {
  std::lock_guard lock(mutex_);
  if (auto it = modes_.find(thread_id); it != modes_.end()) modes_.erase(it);
}

}  // namespace tolvex::codex
