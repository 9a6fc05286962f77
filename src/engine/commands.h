#pragma once
// The engine commands of the front end: messages to the workspace's Claude,
// Gemini or OpenCode session (streamed or waited for; Codex messages are
// handed back to the Codex commands, or to a one-shot prompt), pre-warm,
// interrupts, the engines' status, models and configuration, the live agent
// children, and the task-output artifact reader. In remote mode most of them
// go to the daemon.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/binder.h"
#include "core/result.h"
#include "engine/claude_forwarder.h"
#include "engine/codex_prompt_service.h"
#include "engine/send_request.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::engine {

class EngineManager;

struct EngineCommandDeps {
  // The folder of a registered workspace; none for an unknown id.
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
  // In remote mode the artifact is read on the daemon's machine.
  command_registry::RemoteLink remote;

  // The application's engines; null while none are loaded.
  std::function<std::shared_ptr<EngineManager>()> engines;
  // A copy of the settings as they are now.
  std::function<types::AppSettings()> settings;
  // A copy of a registered workspace's entry.
  std::function<std::optional<types::WorkspaceEntry>(const std::string& workspace_id)> workspace;
  // Where turn notifications go, one by one.
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // The pool's Claude row; empty operations do nothing.
  std::shared_ptr<const ClaudePoolOps> pool;
  // Files a feature's purpose record under a session key ("claude:<id>", or a
  // bare Codex thread id); its outcome is not reported.
  std::function<void(const std::string& workspace_id, const std::string& key, const nlohmann::json& metadata)>
      record_auto_session_metadata;
  // The workspace's Codex app-server session for the one-shot prompt.
  std::function<Result<std::shared_ptr<backend::app_server::WorkspaceSession>>(const std::string& workspace_id)>
      ensure_codex_session;
  // What differs in the daemon, filled there at registration; unset in the
  // desktop.
  // A Codex message is handed to send_user_message here (its parameters as
  // that command reads them) and its answer is the answer; unset, the page
  // is answered {"delegateTo":"send_user_message","engine":"codex"}.
  std::function<command_registry::CommandAnswer(const nlohmann::json& params)> send_codex_message;
  // Brings the engines' configurations up to date with the settings before
  // each engine operation (the desktop does it once at start and on saves).
  std::function<void()> sync_engine_configs;
  // The synchronous send refuses Codex with this text.
  std::optional<std::string> sync_codex_refusal;
  // The daemon's synchronous Claude send makes no session id of its own (the
  // session decides how a turn without one starts) and files the auto-session
  // record only after a turn that succeeded.
  bool sync_claude_keeps_given_session = false;
  // The daemon answers from a fresh detection of every engine: the status
  // (null before anything detected otherwise), the models, and whether a
  // switch may go ahead (a missing program is "<name> is not installed"); a
  // switched-off engine has no models rather than an error.
  bool detect_before_answering = false;
  // A message without continueSession starts a new conversation; unset, the
  // two send commands refuse it before they run, as a missing required key.
  bool continue_session_defaults_false = false;
  // Checks a message's autoSession before anything else runs; its error is
  // the answer. Unset: any value is passed on as given.
  std::function<Status(const nlohmann::json& auto_session)> check_auto_session;
  // The clock of the forwarders' deadlines and spacing (tests drive it).
  const core::Clock* clock = &core::Clock::real();
};

// With `send`, also hands out engine_send_message's send for other commands.
Status register_engine(command_registry::Binder& binder, EngineCommandDeps deps, MessageSend* send = nullptr);

}  // namespace tolvex::engine
