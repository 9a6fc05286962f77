#include "engine/claude_history/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "engine/claude_history/changes.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/scan.h"
#include "engine/remote_bridge.h"
#include "remote_backend/path.h"

namespace tolvex::engine::claude_history {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

namespace {

std::optional<EngineConfig> config_of(const ClaudeHistoryDeps& deps) {
  return deps.claude_config ? deps.claude_config() : std::nullopt;
}

std::string remote_path(const std::string& path) { return remote_backend::normalize_path_for_remote(path); }

CommandAnswer forward(const ClaudeHistoryDeps& deps, CommandCall& call, const json& params) {
  return AnswerValue(TRY(remote_bridge::call_remote_typed<json>(deps.remote.call, call.command(), params)));
}

}  // namespace

Status register_claude_history_commands(command_registry::Binder& binder, ClaudeHistoryDeps deps) {
  auto shared = std::make_shared<const ClaudeHistoryDeps>(std::move(deps));
  TRY(binder.bind_command("list_claude_sessions", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto limit = TRY(call.optional_param<std::uint32_t>("limit"));
    if (shared->remote.on())
      return forward(*shared, call, {{"workspacePath", remote_path(workspace)}, {"limit", limit ? json(*limit) : json()}});
    return AnswerValue::of(TRY(list_claude_sessions_with_config(workspace, limit, config_of(*shared))));
  }));
  TRY(binder.bind_command("load_claude_session", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto session = TRY(call.param<std::string>("sessionId"));
    if (shared->remote.on())
      return forward(*shared, call, {{"workspacePath", remote_path(workspace)}, {"sessionId", session}});
    return AnswerValue::of(TRY(load_claude_session_with_config(workspace, session, config_of(*shared))));
  }));
  TRY(binder.bind_command("hydrate_claude_deferred_image", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto locator = TRY(call.param<json>("locator"));
    if (shared->remote.on())
      return forward(*shared, call, {{"workspacePath", remote_path(workspace)}, {"locator", locator}});
    return AnswerValue::of(TRY(hydrate_claude_deferred_image_with_config(workspace, locator, config_of(*shared))));
  }));
  TRY(binder.bind_command("delete_claude_session", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto session = TRY(call.param<std::string>("sessionId"));
    if (shared->remote.on()) {
      // The daemon's own answer is not the front end's: it gets null.
      TRY(remote_bridge::call_remote_typed<json>(shared->remote.call, "delete_claude_session",
                                                 {{"workspacePath", remote_path(workspace)}, {"sessionId", session}}));
      return AnswerValue(nullptr);
    }
    auto deleted = delete_claude_session_with_config(workspace, session, config_of(*shared));
    if (shared->forget_deleted_session) shared->forget_deleted_session(session);
    TRY(deleted);
    if (shared->clean_up_session_catalog) shared->clean_up_session_catalog(workspace, session);
    return AnswerValue(nullptr);
  }));
  TRY(binder.bind_command("fork_claude_session", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto session = TRY(call.param<std::string>("sessionId"));
    if (shared->remote.on())
      return forward(*shared, call, {{"workspacePath", remote_path(workspace)}, {"sessionId", session}});
    return AnswerValue::of(fork_result(TRY(fork_claude_session_with_config(workspace, session, config_of(*shared)))));
  }));
  TRY(binder.bind_command("fork_claude_session_from_message", [shared](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto session = TRY(call.param<std::string>("sessionId"));
    auto message = TRY(call.param<std::string>("messageId"));
    if (shared->remote.on())
      return forward(*shared, call,
                     {{"workspacePath", remote_path(workspace)}, {"sessionId", session}, {"messageId", message}});
    return AnswerValue::of(fork_result(
        TRY(fork_claude_session_from_message_with_config(workspace, session, message, config_of(*shared)))));
  }));
  return {};
}

}  // namespace tolvex::engine::claude_history
