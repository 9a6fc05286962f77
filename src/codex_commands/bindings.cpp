/*
 * Hands the profile lookup to the thread layer unchanged, and answers success for a binding
 * without looking at its three arguments.
 */
#include "codex_commands/bindings.h"

#include "codex_threads/thread_ops.h"

namespace tolvex::codex_commands {

std::string resolve_thread_provider_profile_id(std::string_view workspace_id, std::string_view thread_id) {
  return codex_threads::resolve_thread_provider_profile_id(workspace_id, thread_id);
}

Status record_codex_provider_binding(std::string_view, std::string_view, std::string_view) { return {}; }

}  // namespace tolvex::codex_commands
