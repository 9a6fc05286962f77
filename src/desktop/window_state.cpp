/*
 * Remembers the place and state of each window by label, in a map guarded by a mutex. load() fills
 * the map from a JSON file, get() and put() work on memory alone, and save() writes the whole map
 * back, so a put() is lost unless a save() follows.
 */
#include "desktop/window_state.h"

#include "core/file_io.h"
#include "core/log.h"
#include "storage/file_read.h"
#include "types/json_io.h"

TOLVEX_DECLARE_RECORD(tolvex::desktop::SavedWindowState);

// The quoted names are the keys in the saved file. A new member of the struct is stored only once
// it is listed here.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::desktop::SavedWindowState>::schema() {
  using R = tolvex::desktop::SavedWindowState;
  static const RecordSchema schema = make_record_schema<R>("SavedWindowState",
                                                     {
                                                         field<&R::width>("width"),
                                                         field<&R::height>("height"),
                                                         field<&R::x>("x"),
                                                         field<&R::y>("y"),
                                                         field<&R::maximized>("maximized"),
                                                         field<&R::fullscreen>("fullscreen"),
                                                         field<&R::decorated>("decorated"),
                                                     });
  return schema;
}

namespace tolvex::desktop {
namespace {
using SavedStates = std::map<std::string, SavedWindowState>;
}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {}

void WindowStateStore::load() {
  // Read as every stored file is: a pipe, a device or a huge file in its
  // place is said and costs the saved places, never the start.
  auto text = storage::read_utf8_file_if_present(file_);
  if (!text) {
    log::warn("[window_state] cannot read {}: {}", file_.string(), text.error());
    return;
  }
  // A file that does not exist is no error: the store just stays empty, without a warning.
  if (!*text) return;
  // A damaged or hand-edited file costs the saved places, never the start.
  auto saved = types::record_from_json_text<SavedStates>(**text);
  if (!saved) {
    log::warn("[window_state] ignoring {}: {}", file_.string(), saved.error());
    return;
  }
  // Locked only now, so reading and parsing do not hold up get() or put(). An entry with a width
  // or height of 0 or less is skipped, and the others still load.
  std::lock_guard lock(mutex_);
  for (auto& [label, state] : *saved)
    if (state.width > 0 && state.height > 0) states_[label] = state;
}

Status WindowStateStore::save() const {
  SavedStates states;
  {
    // The map is copied under the lock and written after it is released, so a slow disk does not
    // block other threads.
    std::lock_guard lock(mutex_);
    states = states_;
  }
  return core::write_string_atomically(file_, types::to_file_form(states));
}

std::optional<SavedWindowState> WindowStateStore::get(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  // Returns a copy, which stays valid when another thread replaces the entry.
  return it->second;
}

void WindowStateStore::put(const std::string& label, const SavedWindowState& state) {
  std::lock_guard lock(mutex_);
  states_[label] = state;
}

}  // namespace tolvex::desktop
