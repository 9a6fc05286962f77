#pragma once
// file_read and file_write: the policy-governed agent files of a workspace or
// of the global Codex home; in remote mode forwarded to the daemon.

#include "command_registry/binder.h"
#include "core/result.h"
#include "files/agent_files.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::files {

// In remote mode the two forward to the daemon through `remote`.
Status register_files(command_registry::Binder& binder, AgentFileRoots roots, command_registry::RemoteLink remote);

}  // namespace tolvex::files
