#pragma once
// pet_focus_main, pet_window_toggle, pet_window_hide and pet_window_show.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::desktop {
class Shell;
}

namespace tolvex::pet_window {

Status register_pet_window(command_registry::Binder& binder, std::weak_ptr<desktop::Shell> shell);

}  // namespace tolvex::pet_window
