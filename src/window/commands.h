#pragma once
// set_main_window_opacity (on the calling window), the renderer hooks and
// the renderer's ready mark.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::desktop {
class Shell;
}

namespace tolvex::window {

Status register_window(command_registry::Binder& binder, std::weak_ptr<desktop::Shell> shell);

}  // namespace tolvex::window
