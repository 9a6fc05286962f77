#include "window/commands.h"

#include "command_registry/binder.h"
#include "desktop/shell.h"
#include "window/window.h"

namespace tolvex::window {

Status register_window(command_registry::Binder& binder, std::weak_ptr<desktop::Shell> weak) {
  using command_registry::NoParams;
  TRY((binder.bind<NoParams, void>("bootstrap_mark_renderer_ready", []() -> Status { return {}; })));
  // On the calling window.
  TRY((binder.bind<OpacityParams, WindowOpacityResult>(
      "set_main_window_opacity",
      [weak](const OpacityParams& p, const command_registry::Caller& caller) -> Result<WindowOpacityResult> {
        auto shell = weak.lock();
        if (!shell) return Err("the window system is gone");
        return set_main_window_opacity(*shell, std::string(caller.window_label), p.opacity);
      })));
  return {};
}

}  // namespace tolvex::window
