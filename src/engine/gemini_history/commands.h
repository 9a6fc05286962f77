#pragma once
// The Gemini history commands: list_gemini_sessions, load_gemini_session and
// delete_gemini_session. In remote mode each goes to the daemon by name; the
// daemon serves the same bindings.

#include <functional>
#include <optional>
#include <string>

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::engine::gemini_history {

struct GeminiHistoryDeps {
  command_registry::RemoteLink remote;
  // The Gemini engine's homeDir, none when unset.
  std::function<std::optional<std::string>()> custom_home;
  // After a local delete: live sessions stop resuming the deleted chat.
  std::function<void(const std::string& session_id)> forget_deleted_session;
  // After a successful local delete: the session catalog drops what it kept
  // of the session (a no-op until the catalog keeps anything).
  std::function<void(const std::string& workspace_path, const std::string& session_id)> forget_catalog_metadata;
};

Status register_gemini_history_commands(command_registry::Binder& binder, GeminiHistoryDeps deps);

}  // namespace tolvex::engine::gemini_history
