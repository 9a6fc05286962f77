#pragma once
// The shared-session, conversation-sync and rehoming commands of the page.
// The daemon lists none of them and none goes to it in remote mode: they
// work on this machine's files.

#include <memory>

#include "command_registry/binder.h"
#include "core/deadline.h"
#include "core/result.h"
#include "engine/send_request.h"
#include "shared_sessions/session_commands.h"

namespace tolvex::codex_threads {
class CodexSessionService;
}
namespace tolvex::workspaces {
struct Registry;
}

namespace tolvex::shared_sessions {

class ConversationSync;

struct SharedSessionDeps {
  // Registered workspaces; null while no state is loaded.
  std::shared_ptr<const WorkspaceTable> workspaces;
  const core::Clock* clock = &core::Clock::real();
  // engine_send_message's send, for Claude turns.
  engine::MessageSend claude_send;
  std::shared_ptr<codex_threads::CodexSessionService> codex;
  // The sync loop's configuration and wake-up, shared with the loop.
  std::shared_ptr<ConversationSync> sync;
  // For rehoming: the map, workspaces.json and its commit lock.
  std::shared_ptr<workspaces::Registry> registry;
};

Status register_shared_sessions(command_registry::Binder& binder, SharedSessionDeps deps);

}  // namespace tolvex::shared_sessions
