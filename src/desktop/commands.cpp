/*
 * Binds get_pending_open_paths, a command without parameters that answers a list of strings, to
 * take_pending_open_paths, and returns the binder's status.
 */
#include "desktop/commands.h"

#include "command_registry/binder.h"
#include "desktop/open_paths.h"

namespace tolvex::desktop {

Status register_desktop(command_registry::Binder& binder) {
  return binder.bind<command_registry::NoParams, std::vector<std::string>>("get_pending_open_paths",
                                                                           take_pending_open_paths);
}

}  // namespace tolvex::desktop
