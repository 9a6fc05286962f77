#include "window/window.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "desktop/shell.h"

namespace tolvex::window {

using nlohmann::json;

Status apply_window_appearance(desktop::Shell& shell, const std::string& label, const std::string& theme) {
  auto t = (theme == "dark" || theme == "dim") ? desktop::WindowTheme::Dark
           : theme == "light"                  ? desktop::WindowTheme::Light
                                               : desktop::WindowTheme::System;
  (void)shell.set_theme(label, t);
  return {};
}

Result<json> set_main_window_opacity(desktop::Shell& shell, const std::string& label, double opacity) {
  if (!std::isfinite(opacity)) return Err("invalid window opacity: value must be finite");
  double applied = std::clamp(opacity, kMinOpacity, kMaxOpacity);
  if (auto st = shell.set_opacity(label, applied); !st) return Errf("failed to apply window opacity: {}", st.error());
  nlohmann::ordered_json out;
  out["requestedOpacity"] = opacity;
  out["appliedOpacity"] = applied;
  out["applied"] = true;
  out["platform"] = "linux";
  out["reason"] = nullptr;
  return json::parse(out.dump());
}

json renderer_platform_hook_support() {
  return json::array(
      {{{"platform", "windows"},
        {"webviewRuntime", "webview2"},
        {"state", "supported"},
        {"reason",
         "WebView2 ProcessFailed bridge is wired: failures are recorded as native evidence and render-process "
         "exits trigger a bounded auto-reload."}},
       {{"platform", "macos"},
        {"webviewRuntime", "wkwebview"},
        {"state", "not-implemented"},
        {"reason",
         "The WKWebView web process termination bridge is not wired in the current integration of the webview "
         "shell."}},
       {{"platform", "linux"},
        {"webviewRuntime", "webkitgtk"},
        {"state", "not-implemented"},
        {"reason",
         "The WebKitGTK web process failure bridge is not wired in the current integration of the webview "
         "shell."}}});
}

void align_traffic_lights(desktop::Shell&, const std::string&) {}
void schedule_traffic_light_realign(desktop::Shell&, const std::string&) {}

}  // namespace tolvex::window
