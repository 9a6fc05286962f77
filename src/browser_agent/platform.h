#pragma once
// What the user allows and what this platform can do: the effective settings,
// the feature phase, the platform's capability, and who serves a browser
// capability an AI operation asks for.
//
//   auto settings = effective_settings(app_settings);
//   auto route = default_route_decision("read_snapshot", settings, false, current_platform_capability());

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_agent/types.h"
#include "core/result.h"

namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::browser_agent {

// The three switches of the user's settings over the phase's fixed gates.
BrowserAgentSettings effective_settings(const types::AppSettings& settings);

// "read_only_snapshot" while enabled, else "disabled".
BrowserAgentFeaturePhase feature_phase(const BrowserAgentSettings& settings);

// The webview this build runs (WebKitGTK); equal on every call.
const BrowserPlatformCapability& current_platform_capability();

// First applicable of: disabled, user opt-out, not preferred, platform
// unsupported, phase allows it (built-in), phase blocks it.
BrowserProviderRouteDecision default_route_decision(const std::string& requested_capability,
                                                    const BrowserAgentSettings& settings, bool user_override,
                                                    const BrowserPlatformCapability& capability);

BrowserAgentStatus agent_status(const BrowserAgentSettings& settings, const BrowserPlatformCapability& capability);

// What a Browser Dock renderer reports as its page lives; called on the
// window system's loop, so each answers at once and hands work elsewhere.
struct DockHooks {
  std::function<bool(const std::string& url)> navigate;
  std::function<void(bool finished, const std::string& url)> load;
  std::function<void(const std::string& url, const std::string& error)> load_failed;
  std::function<void(const std::string& title)> title;
  std::function<void(const std::string& json)> message;
};

// The message handler the shell gives a renderer's isolated world; what the
// world's scripts post there reaches `DockHooks::message`.
inline constexpr std::string_view kDockMessageHandler = "dock";

// A renderer to build: a foreign page at a URL, never the application's.
struct DockPage {
  std::string label;
  std::string url;
  std::string title;
  DockHooks hooks;
};

// The window system as the Browser Dock needs it: windows by label, and its
// two renderers, the dock window and the dock webview. The desktop fills it
// over its shell; tests record the calls.
class DockShell {
 public:
  virtual ~DockShell() = default;
  // The application's windows in the shell's order.
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<bool> is_focused(const std::string& label) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual bool has_webview(const std::string& label) = 0;
  // Asks the window to close, as if the user did.
  virtual Status close_window(const std::string& label) = 0;
  // Takes the window down now.
  virtual Status destroy_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Status set_window_title(const std::string& label, const std::string& title) = 0;
  // A window of its own (1100 × 820, at least 480 × 360, centred).
  virtual Status open_window(DockPage page) = 0;
  // A page laid over the host window's page at bounds.
  virtual Status create_webview(const std::string& host, DockPage page, const BrowserWebviewBounds& bounds) = 0;
  virtual Status set_webview_bounds(const std::string& label, const BrowserWebviewBounds& bounds) = 0;
  virtual Status show_webview(const std::string& label) = 0;
  virtual Status hide_webview(const std::string& label) = 0;
  virtual Status close_webview(const std::string& label) = 0;
  // Evaluates a script in a renderer's page (its isolated world); nothing
  // comes back.
  virtual Status evaluate(const std::string& label, const std::string& script) = 0;
  virtual Status load_url(const std::string& label, const std::string& url) = 0;
  // An event for one window's page alone (JSON payload).
  virtual Status emit_to(const std::string& label, std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace tolvex::browser_agent
