#include "bin/tolvex_daemon/server/core_methods.h"

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/claude_pty_methods.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "command_registry/binder.h"

namespace tolvex::daemon {

using nlohmann::json;

Status register_core_methods(MethodBindings& methods) {
  return methods.bind(
      "ping", [](const MethodCall&) -> Result<MethodAnswer> { return MethodAnswer(json{{"ok", true}}); },
      MethodRunner::Inline);
}

Status register_daemon_methods(MethodBindings& methods, const command_registry::Binder& binder,
                               const std::shared_ptr<DaemonState>& state) {
  TRY(register_core_methods(methods));
  TRY(methods.bind_served(binder));
  TRY(register_claude_pty_methods(methods, state, state ? state->claude_pty : nullptr));
  return {};
}

}  // namespace tolvex::daemon
