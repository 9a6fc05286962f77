#pragma once
// The Codex thread commands: list_threads, list_thread_titles,
// remember_approval_rule, get_config_model and start_review.

#include <memory>

#include "codex_threads/codex_core.h"
#include "codex_threads/session_runtime.h"
#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::codex_threads {

struct CodexThreadsDeps {
  // The program's registered workspaces; none when no state is loaded.
  std::shared_ptr<const WorkspaceTable> workspaces;
  // On in the desktop's remote mode: the daemon, where the agents run, answers.
  command_registry::RemoteLink remote;
  // The program's Codex sessions; none when no state is loaded.
  std::shared_ptr<CodexSessionService> sessions;
};

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps);

}  // namespace tolvex::codex_threads
