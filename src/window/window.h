#pragma once
// Main window appearance (theme, opacity) and the renderer's start-up hooks.
// The title-bar button alignment of other platforms has nothing to align on
// GTK, where the window manager draws the buttons; its entry points stay so
// callers need not care.

#include <memory>
#include <string>

#include <optional>
#include <vector>

#include "core/result.h"
#include "window/records.h"

namespace tolvex::desktop {
class Shell;
}

namespace tolvex::window {

inline constexpr double kMinOpacity = 0.55;
inline constexpr double kMaxOpacity = 1.0;

// Theme text to the window theme: "dark" and "dim" dark, "light" light, else
// follow the system. Queued on the main loop; failures ignored.
Status apply_window_appearance(desktop::Shell& shell, const std::string& label, const std::string& theme);

// Clamps to [0.55, 1.0] and applies it to the window.
Result<WindowOpacityResult> set_main_window_opacity(desktop::Shell& shell, const std::string& label, double opacity);

// Nothing to align with GTK-drawn title bars.
void align_traffic_lights(desktop::Shell& shell, const std::string& label);
void schedule_traffic_light_realign(desktop::Shell& shell, const std::string& label);

}  // namespace tolvex::window
