#include "remote_backend/commands.h"

#include "command_registry/dispatcher.h"
#include "remote_backend/daemon_control.h"

namespace tolvex::remote_backend {

using command_registry::loaded;

Status register_remote_backend(command_registry::Binder& binder, std::shared_ptr<const RemoteState> state) {
  using command_registry::NoParams;
  TRY((binder.bind<NoParams, DaemonControlStatus>("start_daemon", [state]() -> Result<DaemonControlStatus> {
    return start_local_daemon_for_remote(*TRY(loaded(state)));
  })));
  TRY((binder.bind<NoParams, DaemonControlStatus>("stop_daemon", [state]() -> Result<DaemonControlStatus> {
    return stop_local_daemon_for_remote(*TRY(loaded(state)));
  })));
  TRY((binder.bind<NoParams, DaemonControlStatus>("get_daemon_status", [state]() -> Result<DaemonControlStatus> {
    return get_local_daemon_status(*TRY(loaded(state)));
  })));
  return {};
}

}  // namespace tolvex::remote_backend
