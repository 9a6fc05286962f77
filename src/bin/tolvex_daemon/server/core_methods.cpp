#include "bin/tolvex_daemon/server/core_methods.h"

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/method_table.h"
#include "command_registry/binder.h"

namespace tolvex::daemon {

using nlohmann::json;

Status register_core_methods(MethodBindings& methods) {
  return methods.bind(
      "ping", [](const MethodCall&) -> Result<MethodAnswer> { return MethodAnswer(json{{"ok", true}}); },
      MethodRunner::Inline);
}

Status register_daemon_methods(MethodBindings& methods, const command_registry::Binder& binder) {
  TRY(register_core_methods(methods));
  TRY(methods.bind_served(binder));
  return {};
}

}  // namespace tolvex::daemon
