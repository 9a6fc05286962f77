/*
 * Creates, places, shows and hides the window labelled pet, and brings the main window forward. No
 * state is kept here: whether a window exists or is visible is asked of the shell when needed.
 * Size, position and title are best effort, while a failed create, show, hide or focus is returned
 * to the caller.
 */
#include "pet_window/pet_window.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"

#include "desktop/shell.h"

namespace tolvex::pet_window {

using nlohmann::json;

std::pair<int, int> bottom_right_position(const desktop::Monitor& m) {
  // A scale of zero or less counts as 1. Physical pixels are divided by the scale before the
  // logical size and margins come off: 3840x2160 at 0,0 with scale 2 gives x = 1920 - 240 - 16 =
  // 1664 and y = 1080 - 420 - 64 = 596.
  double s = m.scale > 0 ? m.scale : 1.0;
  double x = m.x / s + m.width / s - kWidth - kRightMargin;
  double y = m.y / s + m.height / s - kHeight - kBottomMargin;
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

Status ensure_pet_window(desktop::Shell& shell) {
  // An existing window is left as it is, neither moved nor shown.
  if (shell.has_window("pet")) return {};
  desktop::WindowOptions o;
  o.label = "pet";
  o.url = "index.html?window=pet";
  o.title = "";
  o.width = kWidth;
  o.height = kHeight;
  o.resizable = false;
  o.minimizable = false;
  o.maximizable = false;
  o.decorations = false;
  o.shadow = false;
  o.transparent = true;
  o.always_on_top = true;
  o.visible = true;
  o.focused = false;
  // The query may fail, or succeed without a monitor; either way the position stays unset and the
  // window is still created.
  if (auto m = shell.primary_monitor(); m && *m) o.position = bottom_right_position(**m);
  if (auto st = shell.create_window(std::move(o)); !st) return Errf("failed to create pet window: {}", st.error());
  (void)shell.set_size("pet", kWidth, kHeight);
  position_bottom_right(shell);
  scrub_window_chrome(shell, "pet");
  return {};
}

void position_bottom_right(desktop::Shell& shell) {
  auto m = shell.primary_monitor();
  if (!m || !*m) return;
  auto [x, y] = bottom_right_position(**m);
  (void)shell.set_position("pet", x, y);
}

void scrub_window_chrome(desktop::Shell& shell, const std::string& label) {
  (void)shell.set_title(label, " ");
  (void)shell.remove_menu(label);
}

void scrub_pet_if_exists(desktop::Shell& shell) {
  if (shell.has_window("pet")) scrub_window_chrome(shell, "pet");
}

Status pet_focus_main(desktop::Shell& s) {
  if (!s.has_window("main")) return Err("main window is not available");
  // A failed query counts as not minimized, and a failed unminimize does not stop the show and
  // focus below.
  if (auto minimized = s.is_minimized("main"); minimized && *minimized) (void)s.unminimize("main");
  TRY(s.show("main"));
  TRY(s.focus("main"));
  return {};
}

Result<bool> pet_window_toggle(desktop::Shell& s) {
  TRY(ensure_pet_window(s));
  bool visible = TRY(s.is_visible("pet"));
  if (visible) {
    TRY(s.hide("pet"));
    return false;
  }
  TRY(s.show("pet"));
  return true;
}

Status pet_window_hide(desktop::Shell& s) {
  // Without a pet window the call succeeds and, unlike the toggle, does not create one.
  if (s.has_window("pet")) TRY(s.hide("pet"));
  return {};
}

// Takes the call and leaves the windows as they are; the toggle shows it.
Status pet_window_show(desktop::Shell&) { return {}; }

}  // namespace tolvex::pet_window
