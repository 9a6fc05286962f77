/*
 * Binds the four pet window commands, each as a call without parameters that runs its function on
 * the desktop shell.
 */
#include "pet_window/commands.h"

#include "command_registry/dispatcher.h"
#include "desktop/shell.h"
#include "pet_window/pet_window.h"

namespace tolvex::pet_window {

namespace {

// Answer is void for a command that answers null.
template <class Answer>
Status add_pet_command(command_registry::Binder& binder, std::string_view name,
                       std::weak_ptr<desktop::Shell> weak, Result<Answer> (*command)(desktop::Shell&)) {
  return binder.bind<command_registry::NoParams, Answer>(name, [weak, command]() -> Result<Answer> {
    // Only a weak pointer is captured, so the bound commands do not keep the shell alive; the lock
    // holds it for the length of one call, and once it is gone the command answers an error.
    auto shell = weak.lock();
    if (!shell) return Err("the window system is gone");
    return command(*shell);
  });
}

}  // namespace

Status register_pet_window(command_registry::Binder& binder, std::weak_ptr<desktop::Shell> shell) {
  TRY(add_pet_command(binder, "pet_focus_main", shell, pet_focus_main));
  TRY(add_pet_command(binder, "pet_window_toggle", shell, pet_window_toggle));
  TRY(add_pet_command(binder, "pet_window_hide", shell, pet_window_hide));
  TRY(add_pet_command(binder, "pet_window_show", shell, pet_window_show));
  return {};
}

}  // namespace tolvex::pet_window
