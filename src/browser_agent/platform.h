#pragma once
// What the user allows and what this platform can do: the effective settings,
// the feature phase, the platform's capability, and who serves a browser
// capability an AI operation asks for.
//
//   auto settings = effective_settings(app_settings);
//   auto route = default_route_decision("read_snapshot", settings, false, current_platform_capability());

#include <string>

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

// The window system as the Browser Dock needs it: its two renderers, the dock
// window and the dock webview, looked up, hidden and closed by label. The
// desktop fills it over its shell; tests record the calls.
class DockShell {
 public:
  virtual ~DockShell() = default;
  virtual bool has_window(const std::string& label) = 0;
  virtual bool has_webview(const std::string& label) = 0;
  // Asks the window to close, as if the user did.
  virtual Status close_window(const std::string& label) = 0;
  virtual Status hide_webview(const std::string& label) = 0;
  // Evaluates a script in a renderer's page; nothing comes back.
  virtual Status evaluate(const std::string& label, const std::string& script) = 0;
  virtual Status load_url(const std::string& label, const std::string& url) = 0;
};

}  // namespace tolvex::browser_agent
