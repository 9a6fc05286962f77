#pragma once
// The dock window's toolbar: tabs of the workspace's open sessions, an
// address field, new tab, close and attach. Drawn by a script in the page's
// isolated world (a closed shadow root the page cannot reach); its buttons
// post actions to the world's message handler, which this module carries out
// for the session the window shows.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser_agent/types.h"

namespace tolvex::browser_agent {

// The toolbar's "attach" asks the page to attach the session's context.
inline constexpr std::string_view kAttachEvent = "browser-agent://attach-current-context";
struct AttachContextEvent {
  std::string browser_session_id;
  std::string workspace_id;
};

struct BrowserAgentState;
class DockShell;


// "en" for a locale that starts with "en" (any case, two letters at least),
// else "zh".
std::string toolbar_locale(const std::optional<std::string>& locale);

// The overlay for one page; `tabs_json` is a JSON array of
// {browserSessionId, title, url, status}.
std::string browser_agent_toolbar_script(const std::string& session_id, const std::string& workspace_id,
                                         const std::string& current_url, const std::optional<std::string>& page_title,
                                         const std::string& tabs_json, const std::optional<std::string>& locale);

// "1" or "true" (any case), trimmed.
bool parse_toolbar_boolean(const std::optional<std::string>& value);

struct ToolbarContext {
  std::shared_ptr<BrowserAgentState> state;
  std::shared_ptr<DockShell> shell;
  std::function<BrowserAgentSettings()> settings;
};

// Draws the toolbar in the dock window for the session from the registry
// (nothing when the session is gone).
void inject_browser_agent_toolbar(const ToolbarContext& context, const std::string& session_id,
                                  const std::optional<std::string>& url = std::nullopt,
                                  const std::optional<std::string>& title = std::nullopt);

// One message of the dock window's world. True when it was a toolbar action
// (carried out or ignored); the session and workspace are those the window
// shows, whatever the message says.
bool handle_browser_toolbar_message(const ToolbarContext& context, std::string_view json,
                                    const std::string& session_id, const std::string& workspace_id);

// The actions, also reachable from tests.
void open_browser_toolbar_url(const ToolbarContext& context, const std::string& url, const std::string& session_id,
                              const std::string& workspace_id, bool new_tab);
void close_browser_toolbar_session(const ToolbarContext& context, const std::string& session_id,
                                   const std::string& workspace_id);
void activate_browser_toolbar_session(const ToolbarContext& context, const std::string& session_id,
                                      const std::optional<std::string>& workspace_id);

}  // namespace tolvex::browser_agent

TOLVEX_DECLARE_RECORD(tolvex::browser_agent::AttachContextEvent);
