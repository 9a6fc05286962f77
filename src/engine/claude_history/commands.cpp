#include "engine/claude_history/commands.h"

#include <nlohmann/json.hpp>

#include "engine/claude_history/changes.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/params.h"
#include "engine/claude_history/scan.h"
#include "engine/remote_bridge.h"
#include "remote_backend/path.h"

namespace tolvex::engine::claude_history {

using command_registry::AnswerOf;
using nlohmann::json;

namespace {

std::optional<EngineConfig> config_of(const ClaudeHistoryDeps& deps) {
  return deps.claude_config ? deps.claude_config() : std::nullopt;
}

std::string remote_path(const std::string& path) { return remote_backend::normalize_path_for_remote(path); }

// The daemon's answer passed on unchanged; it answers T as this side does.
template <class T>
Result<AnswerOf<T>> forward(const ClaudeHistoryDeps& deps, std::string_view method, const json& params) {
  return AnswerOf<T>::passed_on(TRY(remote_bridge::call_remote_typed<json>(deps.remote.call, method, params)));
}

json session_params(const SessionParams& p) {
  return {{"workspacePath", remote_path(p.workspace_path)}, {"sessionId", p.session_id}};
}

}  // namespace

Status register_claude_history_commands(command_registry::Binder& binder, ClaudeHistoryDeps deps) {
  auto shared = std::make_shared<const ClaudeHistoryDeps>(std::move(deps));
  using Summaries = std::vector<ClaudeSessionSummary>;
  TRY((binder.bind<ListSessionsParams, AnswerOf<Summaries>>(
      "list_claude_sessions", [shared](const ListSessionsParams& p) -> Result<AnswerOf<Summaries>> {
        if (shared->remote.on())
          return forward<Summaries>(*shared, "list_claude_sessions",
                         {{"workspacePath", remote_path(p.workspace_path)}, {"limit", p.limit ? json(*p.limit) : json()}});
        return TRY(list_claude_sessions_with_config(p.workspace_path, p.limit, config_of(*shared)));
      })));
  TRY((binder.bind<SessionParams, AnswerOf<ClaudeSessionLoadResult>>(
      "load_claude_session", [shared](const SessionParams& p) -> Result<AnswerOf<ClaudeSessionLoadResult>> {
        if (shared->remote.on())
          return forward<ClaudeSessionLoadResult>(*shared, "load_claude_session", session_params(p));
        return TRY(load_claude_session_with_config(p.workspace_path, p.session_id, config_of(*shared)));
      })));
  TRY((binder.bind<HydrateParams, AnswerOf<ClaudeHydratedImage>>(
      "hydrate_claude_deferred_image", [shared](const HydrateParams& p) -> Result<AnswerOf<ClaudeHydratedImage>> {
        if (shared->remote.on())
          return forward<ClaudeHydratedImage>(*shared, "hydrate_claude_deferred_image",
                         {{"workspacePath", remote_path(p.workspace_path)}, {"locator", p.locator}});
        return TRY(hydrate_claude_deferred_image_with_config(p.workspace_path, p.locator, config_of(*shared)));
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
  TRY((binder.bind<SessionParams, AnswerOf<ClaudeForkResult>>(
      "fork_claude_session", [shared](const SessionParams& p) -> Result<AnswerOf<ClaudeForkResult>> {
        if (shared->remote.on()) return forward<ClaudeForkResult>(*shared, "fork_claude_session", session_params(p));
        return fork_result(TRY(fork_claude_session_with_config(p.workspace_path, p.session_id, config_of(*shared))));
      })));
  TRY((binder.bind<ForkFromMessageParams, AnswerOf<ClaudeForkResult>>(
      "fork_claude_session_from_message", [shared](const ForkFromMessageParams& p) -> Result<AnswerOf<ClaudeForkResult>> {
        if (shared->remote.on())
          return forward<ClaudeForkResult>(*shared, "fork_claude_session_from_message",
                         {{"workspacePath", remote_path(p.workspace_path)},
                          {"sessionId", p.session_id},
                          {"messageId", p.message_id}});
        return fork_result(TRY(fork_claude_session_from_message_with_config(p.workspace_path, p.session_id,
                                                                            p.message_id, config_of(*shared))));
      })));
  return {};
}

}  // namespace tolvex::engine::claude_history
