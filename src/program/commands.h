#pragma once
// The functions both programs serve, from every module that has some, each
// module's registration handed what it needs from the program. A module that
// lands adds its register_<module> call here.

#include <memory>
#include <optional>

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}
namespace tolvex::state {
class AppState;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::program {

struct ProgramContext;

Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program);
// With another way to the daemon than the program's own (tests).
Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program,
                                 command_registry::RemoteLink remote);

// The program's way to the daemon: on while the desktop's settings say remote
// mode, never in the daemon.
command_registry::RemoteLink remote_link(const ProgramContext& program);

// The same, installed in a dispatcher's table (the desktop's, tests').
Status register_backend_commands(command_registry::CommandRegistry& registry, const ProgramContext& program,
                                 std::optional<command_registry::RemoteLink> remote = std::nullopt);
// A desktop context over this state, without a scheduler (tests).
Status register_backend_commands(command_registry::CommandRegistry& registry,
                                 const std::shared_ptr<state::AppState>& state,
                                 std::shared_ptr<event_sink::FrontendEmitter> emitter = nullptr,
                                 std::optional<command_registry::RemoteLink> remote = std::nullopt);

}  // namespace tolvex::program
