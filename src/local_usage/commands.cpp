#include "local_usage/commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/session_delete.h"
#include "local_usage/session_roots.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/usage_statistics.h"
#include "session_logs/log_scan.h"

namespace tolvex::local_usage {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using command_registry::loaded;

namespace {

constexpr std::uint32_t kMaxSummaries = 200;

CommandAnswer load_codex_session_command(CommandCall& call,
                                        const std::shared_ptr<const WorkspaceRegistry>& workspaces) {
  std::string workspace_id(unicode::trim(TRY(call.param<std::string>("workspaceId"))));
  std::string session_id(unicode::trim(TRY(call.param<std::string>("sessionId"))));
  if (workspace_id.empty()) return Err("workspace_id is required");
  if (session_id.empty()) return Err("session_id is required");
  if (session_delete::has_invalid_session_id(session_id)) return Err("invalid session_id");
  auto found = TRY(lookup_workspace_roots(*TRY(loaded(workspaces)), workspace_id));
  auto entries = TRY(core::run_blocking([found = std::move(found), session_id] {
    return load_codex_session_entries(found.path, session_id, found.roots.roots);
  }));
  nlohmann::json answer = nlohmann::json::object();
  answer["sessionId"] = session_id;
  answer["entries"] = nlohmann::json(std::move(entries));
  return AnswerValue(answer);
}

}  // namespace

Status register_local_usage(command_registry::Binder& binder, LocalUsageDeps deps) {
  auto workspaces = std::move(deps.workspaces);
  TRY(binder.bind_command("local_usage_statistics", [workspaces](CommandCall& call) -> CommandAnswer {
    StatisticsRequest request{.scope = TRY(call.optional_param<std::string>("scope")),
                              .provider = TRY(call.optional_param<std::string>("provider")),
                              .date_range = TRY(call.optional_param<std::string>("dateRange")),
                              .workspace_path = TRY(call.optional_param<std::string>("workspacePath"))};
    session_logs::ReleaseAfterLargeReads release;
    return AnswerValue::raw(TRY(local_usage_statistics_text(*TRY(loaded(workspaces)), request)));
  }));
  TRY(binder.bind_command("local_usage_snapshot", [workspaces](CommandCall& call) -> CommandAnswer {
    auto days = TRY(call.optional_param<std::uint32_t>("days"));
    auto workspace = TRY(call.optional_param<std::string>("workspacePath"));
    return AnswerValue::of(TRY(local_usage_snapshot(*TRY(loaded(workspaces)), days, workspace)));
  }));
  TRY(binder.bind_command("claude_session_last_usage", [](CommandCall& call) -> CommandAnswer {
    auto workspace = TRY(call.param<std::string>("workspacePath"));
    auto session = TRY(call.param<std::string>("sessionId"));
    return AnswerValue(TRY(claude_session_last_usage(workspace, session)));
  }));
  TRY(binder.bind_command("list_codex_session_summaries", [workspaces](CommandCall& call) -> CommandAnswer {
    auto workspace_id = TRY(call.param<std::string>("workspaceId"));
    auto limit = std::clamp<std::uint32_t>(TRY(call.optional_param<std::uint32_t>("limit")).value_or(kMaxSummaries), 1,
                                           kMaxSummaries);
    auto& registry = *TRY(loaded(workspaces));
    return AnswerValue::of(TRY(list_codex_session_summaries_for_workspace(registry, workspace_id, limit)));
  }));
  // Reads the session file directly; never forwarded to a daemon.
  TRY(binder.bind_command("load_codex_session",
                          [workspaces](CommandCall& call) { return load_codex_session_command(call, workspaces); }));
  return {};
}

}  // namespace tolvex::local_usage
