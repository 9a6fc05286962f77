#include "desktop/window_state.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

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
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Written beside the target and renamed over it, so a crash never leaves half a file.
  auto tmp = file_;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump(2);
    out.flush();
    if (!out) return Errf("failed to write {}", tmp.string());
  }
  std::filesystem::rename(tmp, file_, ec);
  if (ec) return Errf("failed to replace {}: {}", file_.string(), ec.message());
  return {};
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
