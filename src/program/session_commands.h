#pragma once
// The program's conversation commands in one family: the Codex threads and
// turns, the engines and their histories, the pool and the session catalog.

#include "core/result.h"
#include "engine/commands.h"

#include <memory>

namespace tolvex::command_registry {
class Binder;
struct RemoteLink;
}  // namespace tolvex::command_registry
namespace tolvex::codex_threads {
class CodexSessionService;
}

namespace tolvex::program {

struct ProgramContext;

// `engine_send` receives the engines' message send, which the shared sessions
// call in their turn.
Status register_session_commands(command_registry::Binder& binder, const ProgramContext& program,
                                 const command_registry::RemoteLink& remote,
                                 const std::shared_ptr<codex_threads::CodexSessionService>& codex_sessions,
                                 engine::MessageSend* engine_send);

}  // namespace tolvex::program
