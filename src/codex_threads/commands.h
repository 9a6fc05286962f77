#pragma once
// The Codex thread commands: list_thread_titles, remember_approval_rule and
// get_config_model.

#include <memory>

#include "codex_threads/codex_core.h"
#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::codex_threads {

struct CodexThreadsDeps {
  // The program's registered workspaces; none when no state is loaded.
  std::shared_ptr<const WorkspaceTable> workspaces;
  // On in the desktop's remote mode: the daemon, where the agents run, answers.
  command_registry::RemoteLink remote;
};

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps);

}  // namespace tolvex::codex_threads
