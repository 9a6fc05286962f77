#pragma once
// The Codex thread commands: list_thread_titles.

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::codex_threads {

struct CodexThreadsDeps {
  // On in the desktop's remote mode: the daemon, where the agents run, answers.
  command_registry::RemoteLink remote;
};

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps);

}  // namespace tolvex::codex_threads
