#pragma once
// Which renderer shows which session: the dock window and the dock webview,
// the slot naming the session bound to the live renderer, and the way
// scripts and navigations reach a session's page.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::browser_agent {

class DockShell;

inline constexpr std::string_view kDockWindowLabel = "browser-agent-window";
inline constexpr std::string_view kDockWebviewLabel = "browser-agent-webview-main";
inline constexpr std::string_view kLegacyDockWindowLabel = "browser-agent-dock";

// The session each renderer shows. A renderer records the session it was
// built or switched for, so scripts, navigations and closing reach only the
// renderer that shows a session. Locked only to copy or replace.
class RendererBindings {
 public:
  void bind(std::string_view label, const std::string& session_id);
  std::optional<std::string> shown_by(std::string_view label) const;
  bool shows(std::string_view label, const std::string& session_id) const;
  // Forgets the renderers that show the session and answers their labels.
  std::vector<std::string> release(const std::string& session_id);
  void forget(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> shown_;
};

// The renderer showing a session: the dock window, else the dock webview,
// each only while it exists and shows that session; else
// "Browser Agent renderer not found: " + id.
Result<std::string> renderer_for(DockShell& shell, const RendererBindings& bindings, const std::string& session_id);

Status eval_browser_renderer_script(DockShell& shell, const RendererBindings& bindings,
                                    const std::string& session_id, const std::string& script);
Status navigate_browser_renderer(DockShell& shell, const RendererBindings& bindings, const std::string& session_id,
                                 const std::string& url);

// The text as a JSON string literal, which a page's script reads as the same text.
std::string escape_js_string(std::string_view text);

}  // namespace tolvex::browser_agent
