#pragma once
// The pet window: a small frameless, transparent, always-on-top companion in
// the bottom-right corner of the primary screen.

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace tolvex::desktop {
class Shell;
struct Monitor;
}

namespace tolvex::pet_window {

inline constexpr int kWidth = 240;
inline constexpr int kHeight = 420;
inline constexpr int kRightMargin = 16;
inline constexpr int kBottomMargin = 16 + 48;

// Logical position of the window on a monitor (physical geometry and scale).
std::pair<int, int> bottom_right_position(const desktop::Monitor& monitor);

Status ensure_pet_window(desktop::Shell& shell);
void position_bottom_right(desktop::Shell& shell);
void scrub_window_chrome(desktop::Shell& shell, const std::string& label);
void scrub_pet_if_exists(desktop::Shell& shell);

// The four commands: null (or whether the pet window is now shown), or the
// shell's error text.
Status pet_focus_main(desktop::Shell& shell);
// Whether the pet window is shown after the toggle.
Result<bool> pet_window_toggle(desktop::Shell& shell);
Status pet_window_hide(desktop::Shell& shell);
Status pet_window_show(desktop::Shell& shell);


}  // namespace tolvex::pet_window
