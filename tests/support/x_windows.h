#pragma once
// Top-level X windows of the test's display, seen as a window manager sees
// them (the X headers' macros stay in x_windows.cpp).

#include <string>

namespace tolvex::testing {

// Sends WM_DELETE_WINDOW, as a window manager's close button does, to the
// viewable top-level window with this title; false when there is none.
bool close_x_window(const std::string& title);
// The same for the window whose title ends with `suffix` (a window titled by
// what it shows, "<workspace> — <product>"; the legacy title X keeps may
// spell the dash otherwise).
bool close_x_window_ending_with(const std::string& suffix);

// Gives the window whose title ends with `suffix` the keyboard focus and
// types one shortcut on it as a keyboard would ("ctrl+shift+p", "ctrl+down",
// "ctrl+,"); false when there is no such window or a key has no keycode.
bool press_keys_in_x_window_ending_with(const std::string& suffix, const std::string& shortcut);

}  // namespace tolvex::testing
