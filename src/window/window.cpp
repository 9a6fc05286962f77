#include "window/window.h"

#include <cmath>

#include "command_registry/dispatcher.h"
#include "desktop/shell.h"

namespace tolvex::window {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status apply_window_appearance(desktop::Shell& shell, const std::string& label, const std::string& theme) {
  auto t = (theme == "dark" || theme == "dim") ? desktop::WindowTheme::Dark
           : theme == "light"                  ? desktop::WindowTheme::Light
                                               : desktop::WindowTheme::System;
  (void)shell.set_theme(label, t);
  return {};
}

Result<WindowOpacityResult> set_main_window_opacity(desktop::Shell& shell, const std::string& label, double opacity) {
  if (!std::isfinite(opacity)) return Err("invalid window opacity: value must be finite");
  double applied = std::clamp(opacity, kMinOpacity, kMaxOpacity);
  if (auto st = shell.set_opacity(label, applied); !st) return Errf("failed to apply window opacity: {}", st.error());
  return WindowOpacityResult{.requested_opacity = opacity, .applied_opacity = applied, .applied = true,
                             .platform = "linux", .reason = std::nullopt};
}

void align_traffic_lights(desktop::Shell&, const std::string&) {}
void schedule_traffic_light_realign(desktop::Shell&, const std::string&) {}

}  // namespace tolvex::window
