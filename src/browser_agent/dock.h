#pragma once
// The Browser Dock's two renderers, the dock webview laid over an
// application window and the dock window of its own, and the hooks every
// renderer carries: navigations pass the URL policy, new windows are refused,
// and page loads and titles reach the session as patches.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser_agent/platform.h"
#include "browser_agent/types.h"
#include "core/result.h"

namespace tolvex::browser_agent {

struct BrowserAgentState;

// Reserved hosts no renderer ever loads.
inline constexpr std::string_view kCaptureBridgeHost = "browser-capture.tolvex.invalid";
inline constexpr std::string_view kToolbarBridgeHost = "browser-toolbar.tolvex.invalid";
inline constexpr std::string_view kDockWindowTitle = "Browser Dock";

struct DockContext {
  std::shared_ptr<BrowserAgentState> state;
  std::shared_ptr<DockShell> shell;
  std::function<BrowserAgentSettings()> settings;
};

Result<BrowserSession> mount_browser_agent_webview(const DockContext& dock, const BrowserWebviewMountRequest& request);
Result<BrowserSession> open_browser_agent_window(const DockContext& dock, const std::string& session_id,
                                                 const std::optional<std::string>& locale);
Status sync_browser_agent_webview_bounds(DockShell& shell, const std::string& session_id,
                                         const BrowserWebviewBounds& bounds);
Status hide_browser_agent_webview(DockShell& shell);

// The hooks of a renderer built for a session. Page events patch the session
// the renderer shows now (it may have been switched), else the one it was
// built for.
DockHooks dock_hooks(const DockContext& dock, std::string label, std::string session_id, std::string workspace_id);

}  // namespace tolvex::browser_agent
