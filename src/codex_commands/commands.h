#pragma once
// The page's commands for a Codex conversation: threads (start, resume,
// fork, archive, interrupt), sending a message, and the passive reads of the
// workspace's app-server. Each is forwarded to the daemon under its own name
// in remote mode; the daemon serves these names with handlers of its own.

#include <memory>

#include "codex_threads/session_runtime.h"
#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::core {
class Scheduler;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::codex_commands {

struct CodexCommandDeps {
  // The program's Codex sessions; none when no state is loaded.
  std::shared_ptr<codex_threads::CodexSessionService> sessions;
  command_registry::RemoteLink remote;
  // Where events the application makes up go at once (may be null: the
  // daemon has no page), and the scheduler of the resume watches.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  core::Scheduler* scheduler = nullptr;
};

Status register_codex_commands(command_registry::Binder& binder, CodexCommandDeps deps);

}  // namespace tolvex::codex_commands
