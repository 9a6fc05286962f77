#pragma once
// The Codex thread commands: list_threads, list_thread_titles,
// remember_approval_rule, get_config_model and start_review.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "codex_threads/codex_core.h"
#include "codex_threads/session_runtime.h"
#include "command_registry/binder.h"
#include "core/result.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::codex_threads {

struct CodexThreadsDeps {
  // The program's registered workspaces; none when no state is loaded.
  std::shared_ptr<const WorkspaceTable> workspaces;
  // On in the desktop's remote mode: the daemon, where the agents run, answers.
  command_registry::RemoteLink remote;
  // The program's Codex sessions; none when no state is loaded.
  std::shared_ptr<CodexSessionService> sessions;
  // The session catalog's folders and provider bindings of a workspace's
  // threads; unset: the page shows none.
  std::function<Result<std::map<std::string, std::string>>(const std::string& workspace_id)> folder_assignments;
  std::function<Result<std::map<std::string, vendors::provider_profile::CodexProviderBinding>>(
      const std::string& workspace_id)>
      provider_bindings;
};

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps);

}  // namespace tolvex::codex_threads
