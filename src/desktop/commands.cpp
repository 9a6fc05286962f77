#include "desktop/commands.h"

#include "command_registry/dispatcher.h"
#include "desktop/open_paths.h"

namespace tolvex::desktop {

Status register_desktop(command_registry::Binder& binder) {
  return binder.bind_command("get_pending_open_paths", [](command_registry::CommandCall&) -> command_registry::CommandAnswer {
    return command_registry::AnswerValue::of(take_pending_open_paths());
  });
}

}  // namespace tolvex::desktop
