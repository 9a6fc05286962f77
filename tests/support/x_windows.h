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
// The same for the window whose WM_WINDOW_ROLE is `role` (a window's label:
// "main", "main-2").
bool press_keys_in_x_window_with_role(const std::string& role, const std::string& shortcut);

// The pointer as a mouse moves it (XTest motion and button events, which the
// X server delivers as it would a person's, grabs and drags included), in
// root coordinates.
class FakeMouse {
 public:
  FakeMouse();
  ~FakeMouse();
  FakeMouse(const FakeMouse&) = delete;
  FakeMouse& operator=(const FakeMouse&) = delete;

  bool ok() const { return display_ != nullptr; }
  // From where it is to (x, y) in `steps` motions, as a hand moves it.
  void glide_to(int x, int y, int steps = 16);
  void press();    // the first button down
  void release();  // and up again

 private:
  void* display_ = nullptr;
  int x_ = 0, y_ = 0;
};

}  // namespace tolvex::testing

namespace tolvex::testing {

// Whether a window manager runs on the display (it has named its check window
// on the root, as the window managers' common conventions ask).
bool window_manager_running();

// Asks the window manager to close the managed window whose title ends with
// `suffix`, as a taskbar's Close does (_NET_CLOSE_WINDOW to the root window;
// the window manager sends the window its own WM_DELETE_WINDOW); false when
// it manages no such window.
bool ask_window_manager_to_close(const std::string& suffix);

// The title of the window the window manager names active; empty when none.
std::string active_window_title();

// A top-level window of the test's own that the window manager is asked to
// make active, so that the keyboard focus is there and not on the program.
class FocusHolder {
 public:
  explicit FocusHolder(const std::string& title);
  ~FocusHolder();
  FocusHolder(const FocusHolder&) = delete;
  FocusHolder& operator=(const FocusHolder&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Asks the window manager again to make it the active window.
  void activate();

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace tolvex::testing
