#pragma once
// The commands both programs serve, from every module that has some. A module
// that lands adds its register_<module>_commands call here.

#include <memory>

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
struct CommandServices;
}
namespace tolvex::state {
class AppState;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::program {

Status register_backend_commands(command_registry::CommandRegistry& registry,
                                 const std::shared_ptr<state::AppState>& state);

// The services handlers get over this state: remote mode from the settings,
// and forwarding to the daemon, whose notifications go to `emitter`.
command_registry::CommandServices backend_services(const std::shared_ptr<state::AppState>& state,
                                                   std::shared_ptr<event_sink::FrontendEmitter> emitter = nullptr);

}  // namespace tolvex::program
