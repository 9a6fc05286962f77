#include "claude_home/commands.h"

#include <nlohmann/json.hpp>

#include "claude_home/claude_home.h"
#include "command_registry/dispatcher.h"

namespace tolvex::claude_home {

using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_claude_home(command_registry::Binder& binder) {
  TRY(binder.bind_command("set_active_vantiro_account", [](CommandCall& call) -> CommandAnswer {
    auto account_id = TRY(call.optional_param<std::string>("accountId"));
    return nlohmann::json(TRY(set_active_vantiro_account(account_id)));
  }));
  return {};
}

}  // namespace tolvex::claude_home
