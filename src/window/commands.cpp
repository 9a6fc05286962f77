#include "window/commands.h"

#include "command_registry/dispatcher.h"
#include "desktop/shell.h"
#include "window/window.h"

namespace tolvex::window {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_window(command_registry::Binder& binder, std::weak_ptr<desktop::Shell> weak) {
  using command_registry::NoParams;
  TRY((binder.bind<NoParams, void>("bootstrap_mark_renderer_ready", []() -> Status { return {}; })));
  TRY(binder.bind_command("set_main_window_opacity", [weak](CommandCall& call) -> CommandAnswer {
    auto opacity = TRY(call.param<double>("opacity"));
    auto shell = weak.lock();
    if (!shell) return Err("the window system is gone");
    return AnswerValue::of(TRY(set_main_window_opacity(*shell, std::string(call.window_label()), opacity)));
  }));
  return {};
}

}  // namespace tolvex::window
