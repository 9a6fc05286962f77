#include "engine/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "engine/remote_bridge.h"
#include "engine/task_output.h"

namespace tolvex::engine {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_engine(command_registry::Binder& binder, EngineCommandDeps deps) {
  TRY(binder.bind_command("engine_task_output_read_artifact", [deps](CommandCall& call) -> CommandAnswer {
    auto workspace_id = TRY(call.param<std::string>("workspaceId"));
    auto path = TRY(call.param<std::string>("path"));
    if (deps.remote.on()) {
      nlohmann::json params = nlohmann::json::object();
      params["workspaceId"] = workspace_id;
      params["path"] = path;
      auto answer = TRY(remote_bridge::call_remote_typed<task_output::EngineTaskOutputArtifactTailResponse>(
          deps.remote.call,
          "engine_task_output_read_artifact", params));
      return AnswerValue::of(answer);
    }
    auto folder = deps.workspace_path ? deps.workspace_path(workspace_id) : std::nullopt;
    if (!folder) return Err("Workspace not found: " + workspace_id);
    return AnswerValue::of(TRY(task_output::read_task_output_artifact_tail_inner(*folder, path)));
  }));
  return {};
}

}  // namespace tolvex::engine
