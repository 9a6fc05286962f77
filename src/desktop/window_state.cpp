#include "desktop/window_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"

namespace tolvex::desktop {

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {}

void WindowStateStore::load() {
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) {
    log::warn("[window_state] ignoring unreadable {}", file_.string());
    return;
  }
  std::lock_guard lock(mutex_);
  for (auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    SavedWindowState s;
    s.width = v.value("width", 0);
    s.height = v.value("height", 0);
    s.x = v.value("x", 0);
    s.y = v.value("y", 0);
    s.maximized = v.value("maximized", false);
    s.fullscreen = v.value("fullscreen", false);
    s.decorated = v.value("decorated", true);
    if (s.width > 0 && s.height > 0) states_[label] = s;
  }
}

Status WindowStateStore::save() const {
  nlohmann::json doc = nlohmann::json::object();
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, s] : states_)
      doc[label] = {{"width", s.width},         {"height", s.height},         {"x", s.x},
                    {"y", s.y},                 {"maximized", s.maximized},   {"fullscreen", s.fullscreen},
                    {"decorated", s.decorated}};
  }
  return core::write_string_atomically(file_, doc.dump(2));
}

std::optional<SavedWindowState> WindowStateStore::get(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::put(const std::string& label, const SavedWindowState& state) {
  std::lock_guard lock(mutex_);
  states_[label] = state;
}

}  // namespace tolvex::desktop
