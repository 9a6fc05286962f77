/*
 * Keeps track of which session each dock renderer shows and sends scripts and navigations to the
 * right one. RendererBindings holds the label-to-session map behind a mutex; renderer_for checks
 * it against the live shell, and the two functions after it act on the label it finds. A session
 * must be bound before either can reach its page.
 */
#include "browser_agent/renderers.h"

#include "browser_agent/platform.h"

namespace tolvex::browser_agent {

// A label holds one session, so binding again replaces the earlier one.
void RendererBindings::bind(std::string_view label, const std::string& session_id) {
  std::lock_guard lock(mutex_);
  shown_.insert_or_assign(std::string(label), session_id);
}

// Answers a copy, because a reference into the map could dangle once the lock is released.
std::optional<std::string> RendererBindings::shown_by(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = shown_.find(label);
  if (it == shown_.end()) return std::nullopt;
  return it->second;
}

// Takes no lock itself: shown_by does, and std::mutex must not be locked twice by one thread. An
// unbound label gives nullopt, which equals no session id, not even an empty one.
bool RendererBindings::shows(std::string_view label, const std::string& session_id) const {
  return shown_by(label) == session_id;
}

std::vector<std::string> RendererBindings::release(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second == session_id) {
      labels.push_back(it->first);
      // erase answers the next entry, which keeps the walk valid.
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  return labels;
}

void RendererBindings::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = shown_.find(label); it != shown_.end()) shown_.erase(it);
}

Result<std::string> renderer_for(DockShell& shell, const RendererBindings& bindings, const std::string& session_id) {
  const std::string window(kDockWindowLabel);
  const std::string webview(kDockWebviewLabel);
  // A binding may outlive its window, so both tests are needed; if either fails, the webview is
  // tried.
  if (bindings.shows(window, session_id) && shell.has_window(window)) return window;
  if (bindings.shows(webview, session_id) && shell.has_webview(webview)) return webview;
  return Err("Browser Agent renderer not found: " + session_id);
}

Status eval_browser_renderer_script(DockShell& shell, const RendererBindings& bindings,
                                    const std::string& session_id, const std::string& script) {
  auto label = TRY(renderer_for(shell, bindings, session_id));
  return shell.evaluate(label, script);
}

Status navigate_browser_renderer(DockShell& shell, const RendererBindings& bindings, const std::string& session_id,
                                 const std::string& url) {
  auto label = TRY(renderer_for(shell, bindings, session_id));
  return shell.load_url(label, url);
}

std::string escape_js_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tolvex::browser_agent
