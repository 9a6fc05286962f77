/*
 * Shows a browser session's page in a webview inside an existing window or in a dock window of its
 * own, and turns the renderer's events into session patches. Both ways in check the session and
 * its URL, bind the renderer's label to the session, remove the old renderer, build the new one
 * with its hooks, and mark the session as loading. From then on the hooks drive the session's
 * status, URL and title, and feed page messages to the capture bridge or the toolbar. The dock's
 * shell must not be null when a page is mounted or opened.
 */
#include "browser_agent/dock.h"

#include <algorithm>

#include "browser_agent/commands.h"
#include "browser_agent/renderers.h"
#include "browser_agent/session_patch.h"
#include "browser_agent/toolbar.h"
#include "browser_agent/url_policy.h"
#include "core/executor.h"
#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

// Runs the checks common to both ways in and answers a copy of the session. The unsupported text
// is only a fallback: when the platform lists reasons, the first of them is the error. Capability
// states other than Unsupported pass.
Result<BrowserSession> gate(const DockContext& dock, const std::string& session_id, std::string_view unsupported) {
  if (!dock.settings().enabled) return Err("Browser Agent is disabled in settings.");
  const auto& capability = current_platform_capability();
  if (capability.browser_dock == BrowserCapabilityState::Unsupported)
    return Err(capability.unsupported_reasons.empty() ? std::string(unsupported) : capability.unsupported_reasons[0]);
  auto session = dock.state->sessions->find(session_id);
  if (!session) return Err("Browser session not found: " + session_id);
  if (session->status == BrowserSessionStatus::Closed) return Err("Browser session is closed: " + session_id);
  return *session;
}

// The URL a renderer may load: absolute http(s) with a host.
Result<std::string> page_url(const BrowserSession& session) {
  const std::string& url = session.normalized_url;
  auto sep = url.find("://");
  if (sep == std::string::npos) return Err("Invalid Browser Agent URL: relative URL without a base");
  std::string scheme = unicode::to_lower(url.substr(0, sep));
  if ((scheme != "http" && scheme != "https") || !host_from_normalized_url(url))
    return Err("Invalid Browser Agent URL: empty host");
  return url;
}

// Looks the session up again, because the copy taken by gate() predates the loading patch. The
// session may also have been removed meanwhile, hence the second not-found check.
Result<BrowserSession> copy_again(const DockContext& dock, const std::string& session_id) {
  auto session = dock.state->sessions->find(session_id);
  if (!session) return Err("Browser session not found: " + session_id);
  return *session;
}

// Called only after the renderer was created, so a failed mount or open does not put the session
// into Loading.
void patch_loading(const DockContext& dock, const BrowserSession& session) {
  dock.state->patches->start(session.browser_session_id,
                             {.status = BrowserSessionStatus::Loading, .url = session.normalized_url});
}

// Keeps the webview out of the "about" window and of windows whose label starts with
// "browser-agent-webview-".
bool eligible_host(const std::string& label) {
  return label != "about" && !label.starts_with("browser-agent-webview-");
}

}  // namespace

Result<BrowserSession> mount_browser_agent_webview(const DockContext& dock, const BrowserWebviewMountRequest& request) {
  auto session = TRY(gate(dock, request.browser_session_id, "Browser Agent WebView is unsupported on this platform."));
  // Checked before the label is bound or the old webview closed, so a refused mount leaves the
  // current page in place.
  if (!bounds_valid(request.bounds)) return Err("Browser Agent WebView bounds are too small.");
  auto url = TRY(page_url(session));
  const std::string label(kDockWebviewLabel);
  // Bound before the webview exists because the hooks ask which session the label shows. With an
  // older binding still there, the first load events of the new page would patch the previous
  // session.
  dock.state->renderers.bind(label, session.browser_session_id);
  // Every mount builds a new webview.
  if (dock.shell->has_webview(label))
    if (auto closed = dock.shell->close_webview(label); !closed)
      return Err("Failed to reset Browser Agent WebView: " + std::string(closed.error()));
  // The host is the first focused eligible window, then "main", then the first eligible window.
  // With "main" and "editor" open, a focused "editor" wins; with neither focused it is "main".
  // With only "about" open there is no host, and the error lists that label.
  auto labels = dock.shell->window_labels();
  std::optional<std::string> host;
  for (const auto& l : labels) {
    if (!eligible_host(l)) continue;
    // A focus query that fails counts as not focused, so one window that cannot answer does not
    // stop the search.
    auto focused = dock.shell->is_focused(l);
    if (focused && *focused) {
      host = l;
      break;
    }
  }
  if (!host && std::find(labels.begin(), labels.end(), "main") != labels.end()) host = "main";
  if (!host)
    for (const auto& l : labels)
      if (eligible_host(l)) {
        host = l;
        break;
      }
  if (!host) {
    if (labels.empty()) return Err("Main window not found for Browser Agent WebView. No webview windows are registered.");
    std::string joined;
    for (const auto& l : labels) joined += (joined.empty() ? "" : ", ") + l;
    return Err("Main window not found for Browser Agent WebView. Registered windows: " + joined);
  }
  DockPage page{.label = label,
                .url = url,
                .title = {},
                .hooks = dock_hooks(dock, label, session.browser_session_id, session.workspace_id)};
  TRY(dock.shell->create_webview(*host, std::move(page), request.bounds));
  patch_loading(dock, session);
  return copy_again(dock, session.browser_session_id);
}

Result<BrowserSession> open_browser_agent_window(const DockContext& dock, const std::string& session_id,
                                                 const std::optional<std::string>& locale) {
  auto session = TRY(gate(dock, session_id, "Browser Agent window is unsupported on this platform."));
  // Stored even when it is none, so the language of an earlier window does not linger.
  dock.state->toolbar_locale.with([&](auto& l) { l = locale; });
  auto url = TRY(page_url(session));
  const std::string label(kDockWindowLabel);
  const std::string webview(kDockWebviewLabel);
  dock.state->renderers.bind(label, session_id);
  // The old window goes before the new one is built under the same label.
  if (dock.shell->has_window(label))
    if (auto gone = dock.shell->destroy_window(label); !gone)
      return Err("Failed to reset Browser Agent window: " + std::string(gone.error()));
  // The embedded webview gives way to the window, and its binding goes with it. A failed close is
  // ignored here, as the window uses another label; in a mount it is an error because the same
  // label is built again.
  if (dock.shell->has_webview(webview)) {
    (void)dock.shell->close_webview(webview);
    dock.state->renderers.forget(webview);
  }
  DockPage page{.label = label,
                .url = url,
                .title = std::string(kDockWindowTitle),
                .hooks = dock_hooks(dock, label, session_id, session.workspace_id)};
  if (auto opened = dock.shell->open_window(std::move(page)); !opened)
    return Err("Failed to open Browser Agent window: " + std::string(opened.error()));
  // The window under the legacy label is closed only once the new one is open, so a failed open
  // leaves it standing. Failures to close it or to focus the new window do not fail the command.
  const std::string legacy(kLegacyDockWindowLabel);
  if (dock.shell->has_window(legacy)) (void)dock.shell->close_window(legacy);
  (void)dock.shell->focus_window(label);
  patch_loading(dock, session);
  return copy_again(dock, session_id);
}

// The session id serves only the error text; the bounds go to the one dock webview, whichever
// session it shows.
Status sync_browser_agent_webview_bounds(DockShell& shell, const std::string& session_id,
                                         const BrowserWebviewBounds& bounds) {
  const std::string label(kDockWebviewLabel);
  if (!shell.has_webview(label)) return Err("Browser Agent WebView not found: " + session_id);
  // Bounds too small to show hide the webview instead of failing, and a later call with valid
  // bounds brings it back.
  if (!bounds_valid(bounds)) return shell.hide_webview(label);
  // Moved first and shown after, so a hidden webview does not appear at its old place.
  TRY(shell.set_webview_bounds(label, bounds));
  return shell.show_webview(label);
}

Status hide_browser_agent_webview(DockShell& shell) {
  const std::string label(kDockWebviewLabel);
  // With no webview there is nothing to hide, and that counts as success.
  if (!shell.has_webview(label)) return {};
  return shell.hide_webview(label);
}

DockHooks dock_hooks(const DockContext& dock, std::string label, std::string session_id, std::string workspace_id) {
  // What the hooks share. The pointers are weak because the hooks are handed to the shell with the
  // page: strong ones could keep the shell and state alive through their own callbacks. A hook
  // that fires after either is gone does nothing with it.
  struct Held {
    std::weak_ptr<BrowserAgentState> state;
    std::weak_ptr<DockShell> shell;
    std::function<BrowserAgentSettings()> settings;
    std::string label, session_id, workspace_id;
    // The session this renderer shows now, else the one it was built for.
    std::string target(const BrowserAgentState& s) const {
      // The binding wins over the id given at build time: hooks built for session "a" patch "b"
      // once the label is bound to "b".
      return s.renderers.shown_by(label).value_or(session_id);
    }
    void patch(SessionPatch p) const {
      if (auto s = state.lock()) s->patches->start(target(*s), std::move(p));
    }
  };
  auto held = std::make_shared<const Held>(
      Held{dock.state, dock.shell, dock.settings, std::move(label), std::move(session_id), std::move(workspace_id)});
  // The dock window carries the toolbar, drawn again on every page and title.
  auto toolbar = [held](auto draw) {
    // Embedded webviews have no toolbar, so for them this returns at once.
    if (held->label != kDockWindowLabel) return;
    auto state = held->state.lock();
    auto shell = held->shell.lock();
    if (!state || !shell) return;
    ToolbarContext context{.state = state, .shell = shell, .settings = held->settings};
    // Drawing is posted to the pool, so the hook returns without waiting for it. The context holds
    // strong pointers until the job is done, and the session id is settled now, not when the job
    // runs.
    core::command_pool().post([context, draw, id = held->target(*state)] { draw(context, id); });
  };
  DockHooks hooks;
  hooks.navigate = [held](const std::string& url) {
    // Blank and srcdoc documents load without the URL policy and without a patch.
    if (url == "about:blank" || url.starts_with("about:srcdoc")) return true;
    // The bridge hosts are refused quietly. This must come before the policy check, which could
    // otherwise let such a page load or mark the session Blocked.
    if (auto host = host_from_normalized_url(url); host && (*host == kCaptureBridgeHost || *host == kToolbarBridgeHost))
      return false;
    // Judged by the workspace the hooks were built with, even if the label has since been bound to
    // another session.
    auto verdict = validate_browser_url_for_workspace(url, held->workspace_id);
    if (verdict.allowed) return true;
    // The page stays, so the session keeps its URL; only the refusal is noted.
    held->patch({.status = BrowserSessionStatus::Blocked,
                 .error_code = verdict.blocked_reason,
                 .diagnostic_message = verdict.diagnostic ? std::optional(verdict.diagnostic->message) : std::nullopt});
    return false;
  };
  hooks.load = [held, toolbar](bool finished, const std::string& url) {
    // Runs at the start and at the end of a load; only the end gives Ready and draws the toolbar.
    held->patch({.status = finished ? BrowserSessionStatus::Ready : BrowserSessionStatus::Loading, .url = url});
    if (finished)
      toolbar([url](const ToolbarContext& c, const std::string& id) { inject_browser_agent_toolbar(c, id, url); });
  };
  // The failed URL is ignored and left out of the patch, which carries only the status, the code
  // and the error text.
  hooks.load_failed = [held](const std::string&, const std::string& error) {
    held->patch({.status = BrowserSessionStatus::Failed, .error_code = "load_failed", .diagnostic_message = error});
  };
  hooks.message = [held](const std::string& json) {
    auto state = held->state.lock();
    // The order matters: the capture bridge sees messages from both kinds of renderer, and only
    // what it does not claim goes on, from the dock window alone, to the toolbar. Testing the
    // label first would starve captures of the embedded webview until they time out.
    if (!state || state->captures.handle_message(held->label, json) || held->label != kDockWindowLabel) return;
    auto shell = held->shell.lock();
    if (!shell) return;
    (void)handle_browser_toolbar_message({.state = state, .shell = shell, .settings = held->settings}, json,
                                         held->target(*state), held->workspace_id);
  };
  hooks.title = [held, toolbar](const std::string& title) {
    if (held->label == kDockWindowLabel)
      if (auto shell = held->shell.lock())
        (void)shell->set_window_title(held->label,
                                      unicode::trim(title).empty() ? std::string(kDockWindowTitle) : title);
    held->patch({.title = title});
    // Passes the title with no URL, since a title event brings none.
    toolbar([title](const ToolbarContext& c, const std::string& id) {
      inject_browser_agent_toolbar(c, id, std::nullopt, title);
    });
  };
  return hooks;
}

}  // namespace tolvex::browser_agent
