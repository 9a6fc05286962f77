#include "remote_backend/commands.h"

#include "command_registry/dispatcher.h"
#include "remote_backend/daemon_control.h"
#include "state/app_state.h"

namespace tolvex::remote_backend {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_remote_backend_commands(command_registry::CommandRegistry& registry) {
  TRY(registry.add_async("start_daemon", [](CommandCall& call) -> CommandAnswer {
    auto state = TRY(call.state());
    return AnswerValue::of(TRY(start_local_daemon_for_remote(*state)));
  }));
  TRY(registry.add_async("stop_daemon", [](CommandCall& call) -> CommandAnswer {
    auto state = TRY(call.state());
    return AnswerValue::of(TRY(stop_local_daemon_for_remote(*state)));
  }));
  TRY(registry.add_async("get_daemon_status", [](CommandCall& call) -> CommandAnswer {
    auto state = TRY(call.state());
    return AnswerValue::of(get_local_daemon_status(*state));
  }));
  return {};
}

}  // namespace tolvex::remote_backend
