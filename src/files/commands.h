#pragma once
// file_read and file_write: the policy-governed agent files of a workspace or
// of the global Codex home; in remote mode forwarded to the daemon.

#include "core/result.h"
#include "files/agent_files.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::files {

Status register_files_commands(command_registry::CommandRegistry& registry, AgentFileRoots roots);

}  // namespace tolvex::files
