#include "remote_backend/commands.h"

#include "command_registry/dispatcher.h"
#include "remote_backend/daemon_control.h"

namespace tolvex::remote_backend {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using command_registry::loaded;

Status register_remote_backend(command_registry::Binder& binder, std::shared_ptr<const RemoteState> state) {
  TRY(binder.bind_command("start_daemon", [state](CommandCall&) -> CommandAnswer {
    auto loaded_state = TRY(loaded(state));
    return AnswerValue::of(TRY(start_local_daemon_for_remote(*loaded_state)));
  }));
  TRY(binder.bind_command("stop_daemon", [state](CommandCall&) -> CommandAnswer {
    auto loaded_state = TRY(loaded(state));
    return AnswerValue::of(TRY(stop_local_daemon_for_remote(*loaded_state)));
  }));
  TRY(binder.bind_command("get_daemon_status", [state](CommandCall&) -> CommandAnswer {
    auto loaded_state = TRY(loaded(state));
    return AnswerValue::of(get_local_daemon_status(*loaded_state));
  }));
  return {};
}

}  // namespace tolvex::remote_backend
