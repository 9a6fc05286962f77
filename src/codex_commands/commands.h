#pragma once
// The page's commands for a Codex conversation: threads (start, resume,
// fork, archive, interrupt, compact), sending a message, answering the
// app-server's requests, the passive reads of the workspace's app-server and
// the Codex login. Each is forwarded to the daemon under its own name in
// remote mode; the daemon serves the conversation's names through these same
// bindings, with the differences below handed in.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "codex_threads/session_runtime.h"
#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::core {
class Scheduler;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}
namespace tolvex::engine::claude {
class ClaudeSession;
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
  // The workspace's Claude session, when one runs (never started here): the
  // page answers its approvals and questions through the same command.
  std::function<std::shared_ptr<engine::claude::ClaudeSession>(const std::string& workspace_id)> claude_session;
  // The workspace's Claude session, made when it has none; "Workspace not
  // found" for an unregistered one.
  std::function<Result<std::shared_ptr<engine::claude::ClaudeSession>>(const std::string& workspace_id)>
      claude_session_or_new;
  // After a Codex session's files were deleted (the session catalog cleans
  // its records there); unset: nothing more.
  std::function<void(const std::string& workspace_id, const std::string& session_id)> after_delete;
  // Records a session's auto-session metadata in the session catalog (the
  // hidden helper threads); unset: nothing is recorded.
  std::function<void(const std::string& workspace_id, const std::string& session_id, const nlohmann::json& metadata)>
      record_auto_session;
  // The daemon's rules, unset on the desktop: the provider profile a thread
  // may be started or forked on (the refusal is the answer, before any
  // session work), and that a remote client's `autoSession` reads as the
  // session catalog's record (the decoder's message is the answer).
  std::function<Status(const std::optional<std::string>& provider_profile_id)> check_provider_profile;
  std::function<Status(const nlohmann::json& auto_session)> check_auto_session;
  // Whether a thread title may start the workspace's session; the daemon's
  // only uses a running one ("workspace not connected" without).
  bool title_starts_session = true;
  // The daemon's compaction: a Codex thread only on a running session and
  // with no notices of its own (the app-server reports it), and a Claude
  // thread id taken as received, so white space before "claude:" is invalid.
  bool compaction_on_running_session = false;
};

// The daemon runs Codex only on the workspace's own home: a provider profile
// other than "__disk__" (blank or absent is none) is refused.
Status disk_provider_only(const std::optional<std::string>& provider_profile_id);

Status register_codex_commands(command_registry::Binder& binder, CodexCommandDeps deps);
// Thread titles and run metadata on hidden helper threads.
Status register_generator_commands(command_registry::Binder& binder, const CodexCommandDeps& deps);
// Compacting a Codex or Claude thread's context, answered when it is done.
Status register_compact_command(command_registry::Binder& binder, const CodexCommandDeps& deps);
// Rewinding a thread to one of its user messages.
Status register_rewind_command(command_registry::Binder& binder, const CodexCommandDeps& deps);

}  // namespace tolvex::codex_commands
