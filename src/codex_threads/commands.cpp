#include "codex_threads/commands.h"

#include <nlohmann/json.hpp>

#include "codex_threads/codex_core.h"
#include "codex_threads/thread_titles_core.h"
#include "types/json_codec.h"

namespace tolvex::codex_threads {

struct WorkspaceParams {
  std::string workspace_id;
};

struct ApprovalRuleParams {
  std::string workspace_id;
  std::vector<std::string> command;
};

}  // namespace tolvex::codex_threads

TOLVEX_DECLARE_RECORD(tolvex::codex_threads::WorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::codex_threads::ApprovalRuleParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::WorkspaceParams>::schema() {
  using tolvex::codex_threads::WorkspaceParams;
  static const RecordSchema schema = make_record_schema<WorkspaceParams>(
      "WorkspaceParams", {field<&WorkspaceParams::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::ApprovalRuleParams>::schema() {
  using tolvex::codex_threads::ApprovalRuleParams;
  static const RecordSchema schema = make_record_schema<ApprovalRuleParams>(
      "ApprovalRuleParams", {field<&ApprovalRuleParams::workspace_id>("workspaceId", Presence::Required),
                             field<&ApprovalRuleParams::command>("command", Presence::Required)});
  return schema;
}

namespace tolvex::codex_threads {

using nlohmann::json;

namespace {

Result<std::shared_ptr<const WorkspaceTable>> loaded(const std::shared_ptr<const WorkspaceTable>& workspaces) {
  if (!workspaces) return Err("the application state is not loaded");
  return workspaces;
}

}  // namespace

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps) {
  auto remote = std::move(deps.remote);
  auto workspaces = std::move(deps.workspaces);
  TRY((binder.bind<WorkspaceParams, json>("list_thread_titles", [remote](const WorkspaceParams& p) -> Result<json> {
    if (remote.on()) {
      auto answer = TRY(remote.call("list_thread_titles", json{{"workspaceId", p.workspace_id}}));
      if (!answer.is_object()) return Errf("Invalid thread titles payload: expected an object, got {}", answer.type_name());
      for (const auto& [id, title] : answer.items())
        if (!title.is_string())
          return Errf("Invalid thread titles payload: the title of {} is a {}, not a string", id, title.type_name());
      return answer;
    }
    return json(TRY(list_thread_titles_core(p.workspace_id)));
  })));
  // Forwarded in remote mode: the rule belongs to the machine where the agent runs.
  TRY((binder.bind<ApprovalRuleParams, json>(
      "remember_approval_rule", [remote, workspaces](const ApprovalRuleParams& p) -> Result<json> {
        if (remote.on())
          return remote.call("remember_approval_rule", json{{"workspaceId", p.workspace_id}, {"command", p.command}});
        auto path = TRY(remember_approval_rule_core(*TRY(loaded(workspaces)), p.workspace_id, p.command));
        return json{{"ok", true}, {"rulesPath", path.string()}};
      })));
  TRY((binder.bind<WorkspaceParams, json>(
      "get_config_model", [remote, workspaces](const WorkspaceParams& p) -> Result<json> {
        if (remote.on()) return remote.call("get_config_model", json{{"workspaceId", p.workspace_id}});
        auto model = TRY(get_config_model_core(*TRY(loaded(workspaces)), p.workspace_id));
        return json{{"model", model ? json(*model) : json(nullptr)}};
      })));
  return {};
}

}  // namespace tolvex::codex_threads
