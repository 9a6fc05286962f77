#include "engine/claude_history/commands.h"

#include <nlohmann/json.hpp>

#include "engine/claude_history/changes.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/params.h"
#include "engine/claude_history/scan.h"
#include "engine/remote_bridge.h"
#include "remote_backend/path.h"

namespace tolvex::engine::claude_history {

using command_registry::AnswerValue;
using nlohmann::json;

namespace {

std::optional<EngineConfig> config_of(const ClaudeHistoryDeps& deps) {
  return deps.claude_config ? deps.claude_config() : std::nullopt;
}

std::string remote_path(const std::string& path) { return remote_backend::normalize_path_for_remote(path); }

// The daemon's answer passed on unchanged.
Result<AnswerValue> forward(const ClaudeHistoryDeps& deps, std::string_view method, const json& params) {
  return AnswerValue(TRY(remote_bridge::call_remote_typed<json>(deps.remote.call, method, params)));
}

json session_params(const SessionParams& p) {
  return {{"workspacePath", remote_path(p.workspace_path)}, {"sessionId", p.session_id}};
}

}  // namespace

Status register_claude_history_commands(command_registry::Binder& binder, ClaudeHistoryDeps deps) {
  auto shared = std::make_shared<const ClaudeHistoryDeps>(std::move(deps));
  TRY((binder.bind<ListSessionsParams, AnswerValue>(
      "list_claude_sessions", [shared](const ListSessionsParams& p) -> Result<AnswerValue> {
        if (shared->remote.on())
          return forward(*shared, "list_claude_sessions",
                         {{"workspacePath", remote_path(p.workspace_path)}, {"limit", p.limit ? json(*p.limit) : json()}});
        return AnswerValue::of(TRY(list_claude_sessions_with_config(p.workspace_path, p.limit, config_of(*shared))));
      })));
  TRY((binder.bind<SessionParams, AnswerValue>(
      "load_claude_session", [shared](const SessionParams& p) -> Result<AnswerValue> {
        if (shared->remote.on()) return forward(*shared, "load_claude_session", session_params(p));
        return AnswerValue::of(
            TRY(load_claude_session_with_config(p.workspace_path, p.session_id, config_of(*shared))));
      })));
  TRY((binder.bind<HydrateParams, AnswerValue>(
      "hydrate_claude_deferred_image", [shared](const HydrateParams& p) -> Result<AnswerValue> {
        if (shared->remote.on())
          return forward(*shared, "hydrate_claude_deferred_image",
                         {{"workspacePath", remote_path(p.workspace_path)}, {"locator", p.locator}});
        return AnswerValue::of(
            TRY(hydrate_claude_deferred_image_with_config(p.workspace_path, p.locator, config_of(*shared))));
      })));
  TRY((binder.bind_ok<SessionParams>("delete_claude_session", [shared](const SessionParams& p) -> Status {
    if (shared->remote.on()) {
      TRY(remote_bridge::call_remote_typed<json>(shared->remote.call, "delete_claude_session", session_params(p)));
      return {};
    }
    auto deleted = delete_claude_session_with_config(p.workspace_path, p.session_id, config_of(*shared));
    // Also after a failed deletion: nothing prepared may point at the id.
    if (shared->forget_deleted_session) shared->forget_deleted_session(p.session_id);
    TRY(deleted);
    if (shared->clean_up_session_catalog) shared->clean_up_session_catalog(p.workspace_path, p.session_id);
    return {};
  })));
  TRY((binder.bind<SessionParams, AnswerValue>(
      "fork_claude_session", [shared](const SessionParams& p) -> Result<AnswerValue> {
        if (shared->remote.on()) return forward(*shared, "fork_claude_session", session_params(p));
        return AnswerValue::of(
            fork_result(TRY(fork_claude_session_with_config(p.workspace_path, p.session_id, config_of(*shared)))));
      })));
  TRY((binder.bind<ForkFromMessageParams, AnswerValue>(
      "fork_claude_session_from_message", [shared](const ForkFromMessageParams& p) -> Result<AnswerValue> {
        if (shared->remote.on())
          return forward(*shared, "fork_claude_session_from_message",
                         {{"workspacePath", remote_path(p.workspace_path)},
                          {"sessionId", p.session_id},
                          {"messageId", p.message_id}});
        return AnswerValue::of(fork_result(TRY(fork_claude_session_from_message_with_config(
            p.workspace_path, p.session_id, p.message_id, config_of(*shared)))));
      })));
  return {};
}

}  // namespace tolvex::engine::claude_history
