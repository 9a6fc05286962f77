/*
 * Adds the desktop's commands to a binder that generate() in frontend_types.cpp has already filled
 * with the backend commands. For the window, pet window and shell commands only the name and the
 * two template types matter, since their handlers just return an error.
 */
#include "desktop_bindings.h"

#include <memory>
#include <string>
#include <vector>

#include "browser_agent/commands.h"
#include "menu_items/commands.h"
#include "window/records.h"

namespace tolvex::frontend_types {

Status bind_desktop_commands(command_registry::Binder& binder) {
  using command_registry::NoParams;
  TRY(menu_items::register_menu_items(binder, std::make_shared<menu_items::MenuItemRegistry>(), {}));
  TRY(browser_agent::register_browser_agent(binder, {}));
  // Takes any arguments and returns Status, so it fits only the void bindings; a command with an
  // answer needs its own lambda returning the matching Result.
  auto unused = [](auto&&...) -> Status { return Err("not served here"); };
  // window/commands.cpp
  TRY((binder.bind<NoParams, void>("bootstrap_mark_renderer_ready", unused)));
  TRY((binder.bind<window::OpacityParams, window::WindowOpacityResult>(
      "set_main_window_opacity", [](const window::OpacityParams&) -> Result<window::WindowOpacityResult> {
        return Err("not served here");
      })));
  // pet_window/commands.cpp
  for (auto name : {"pet_focus_main", "pet_window_hide", "pet_window_show"})
    TRY((binder.bind<NoParams, void>(name, unused)));
  TRY((binder.bind<NoParams, bool>("pet_window_toggle", []() -> Result<bool> { return Err("not served here"); })));
  // desktop/commands.cpp
  TRY((binder.bind<NoParams, std::vector<std::string>>(
      "get_pending_open_paths", []() -> Result<std::vector<std::string>> { return Err("not served here"); })));
  return {};
}

}  // namespace tolvex::frontend_types
