#include "codex_threads/commands.h"

#include <nlohmann/json.hpp>

#include "codex_threads/thread_titles_core.h"
#include "types/json_codec.h"

namespace tolvex::codex_threads {

struct WorkspaceParams {
  std::string workspace_id;
};

}  // namespace tolvex::codex_threads

TOLVEX_DECLARE_RECORD(tolvex::codex_threads::WorkspaceParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_threads::WorkspaceParams>::schema() {
  using tolvex::codex_threads::WorkspaceParams;
  static const RecordSchema schema = make_record_schema<WorkspaceParams>(
      "WorkspaceParams", {field<&WorkspaceParams::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

namespace tolvex::codex_threads {

using nlohmann::json;

Status register_codex_threads(command_registry::Binder& binder, CodexThreadsDeps deps) {
  auto remote = std::move(deps.remote);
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
  return {};
}

}  // namespace tolvex::codex_threads
