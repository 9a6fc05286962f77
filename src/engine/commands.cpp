/*
 * Binds the engine commands to handlers on one shared Router. A call's parameters are decoded into
 * a record and passed to a lambda that forwards them to the router, or to the engine manager the
 * router hands out. The artifact reader is the exception: it works from the dependencies alone, on
 * the daemon or on the local folder. The two send commands first pass a shared check for
 * continueSession. Registration is a chain of TRY steps, so the first bind that fails ends it with
 * that error.
 */
#include "engine/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "engine/manager.h"
#include "engine/remote_bridge.h"
#include "engine/router.h"
#include "engine/task_output.h"

namespace tolvex::engine::router_commands {

// Both keys are required by the schema below. The path is handed on exactly as received; it is
// looked up relative to nothing here, and the reader gets the workspace folder beside it.
struct ArtifactParams {
  std::string workspace_id, path;
};

}  // namespace tolvex::engine::router_commands

TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::ArtifactParams);

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::ArtifactParams>::schema() {
  using P = tolvex::engine::router_commands::ArtifactParams;
  // A function-local static is built once, on the first call, even when threads race for it, so
  // the returned reference stays valid until the program ends.
  static const RecordSchema schema = make_record_schema<P>(
      "ArtifactParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required)});
  return schema;
}

namespace tolvex::engine {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;

// The router is owned jointly by the lambdas that capture it, so it outlives this call. `send` is
// optional; when given, it is filled before the first bind and is therefore set even if a later
// bind fails.
Status register_engine(command_registry::Binder& binder, EngineCommandDeps deps, MessageSend* send) {
  auto router = std::make_shared<router_commands::Router>(deps);
  // Comes before the router is captured anywhere, so no request can reach a router that lacks its
  // own pointer.
  router->set_self(router);
  if (send) *send = [router](const MessageArgs& args) { return router->send_request(args); };
  using task_output::EngineTaskOutputArtifactTailResponse;
  // The lambda keeps its own copy of the dependencies, because the parameter `deps` is gone once
  // registration returns.
  TRY((binder.bind<router_commands::ArtifactParams, EngineTaskOutputArtifactTailResponse>(
      "engine_task_output_read_artifact",
      [deps](const router_commands::ArtifactParams& p) -> Result<EngineTaskOutputArtifactTailResponse> {
        // Remote mode is decided on each call, and before the folder lookup: the workspace id then
        // belongs to the daemon, and the local table need not know it. The keys are those of the
        // ArtifactParams schema, under the same command name.
        if (deps.remote.on()) {
          nlohmann::json params = nlohmann::json::object();
          params["workspaceId"] = p.workspace_id;
          params["path"] = p.path;
          return remote_bridge::call_remote_typed<EngineTaskOutputArtifactTailResponse>(
              deps.remote.call, "engine_task_output_read_artifact", params);
        }
        // An unset lookup and an unknown id both come out as none, so they share one error. For id
        // "ws-1" it reads "Workspace not found: ws-1".
        auto folder = deps.workspace_path ? deps.workspace_path(p.workspace_id) : std::nullopt;
        if (!folder) return Err("Workspace not found: " + p.workspace_id);
        return task_output::read_task_output_artifact_tail_inner(*folder, p.path);
      })));

  using namespace router_commands;
  using command_registry::Later;
  using command_registry::NoParams;
  // The desktop's send commands take continueSession as a required key; the
  // daemon's read an absent one as false.
  auto continue_session_given = [optional = deps.continue_session_defaults_false](
                                    std::string_view command, const SyncParams& p) -> Status {
    // The flag is copied into the lambda at registration and does not change afterwards. A refused
    // engine_send_message gets the text "command engine_send_message missing required key
    // continueSession".
    if (optional || p.continue_session) return {};
    return Err(types::invalid_args_text(command, "continueSession",
                                        fmt::format("command {} missing required key continueSession", command)));
  };
  TRY((binder.bind<SendParams, router_commands::SendReply>(
      "engine_send_message", [router, continue_session_given](const SendParams& p) -> Result<SendReply> {
        // SendParams holds the common message fields in `message`, while the synchronous command
        // takes them as its whole parameter. The check runs first, so a refused message never
        // reaches the router.
        TRY(continue_session_given("engine_send_message", p.message));
        return router->send_message(p);
      })));
  TRY((binder.bind_later<SyncParams, SyncReply>(
      "engine_send_message_sync", [router, continue_session_given](const SyncParams& p, Later<SyncReply> later) -> Status {
        TRY(continue_session_given("engine_send_message_sync", p));
        // The reply travels through `later`, not through the return value, which carries only a
        // Status. `later` is moved into the router and must not be used here after this call.
        return router->send_message_sync(p, std::move(later));
      })));
  TRY((binder.bind<PrewarmParams, PrewarmAnswer>("engine_prewarm",
                                                 [router](const PrewarmParams& p) { return router->prewarm(p); })));
  TRY((binder.bind_ok<WorkspaceParams>("engine_interrupt",
                                       [router](const WorkspaceParams& p) { return router->interrupt(p); })));
  TRY((binder.bind_ok<InterruptTurnParams>(
      "engine_interrupt_turn", [router](const InterruptTurnParams& p) { return router->interrupt_turn(p); })));
  TRY((binder.bind<NoParams, std::vector<EngineStatus>>("detect_engines",
                                                        [router] { return router->detect_engines(); })));
  TRY((binder.bind<EngineTypeParams, std::optional<EngineStatus>>(
      "get_engine_status", [router](const EngineTypeParams& p) { return router->engine_status(p.engine_type.type); })));
  // The lambda spells out its return type because it has two ways out: TRY returns the error when
  // there is no manager, and otherwise the manager's list is returned.
  TRY((binder.bind<NoParams, std::vector<EngineStatus>>(
      "get_all_engine_statuses",
      [router]() -> Result<std::vector<EngineStatus>> { return TRY(router->manager())->get_all_statuses(); })));
  TRY((binder.bind<NoParams, command_registry::AnswerOf<EngineType>>("get_active_engine",
                                                                     [router] { return router->active_engine(); })));
  TRY((binder.bind_ok<EngineTypeParams>(
      "switch_engine", [router](const EngineTypeParams& p) { return router->switch_engine(p.engine_type.type); })));
  TRY((binder.bind<NoParams, std::vector<EngineType>>("get_available_engines",
                                                      [router] { return router->available_engines(); })));
  TRY((binder.bind<EngineTypeParams, bool>(
      "is_engine_available", [router](const EngineTypeParams& p) { return router->is_available(p.engine_type.type); })));
  TRY((binder.bind<EngineModelsParams, std::vector<ModelInfo>>("get_engine_models", [router](const EngineModelsParams& p) {
    return router->engine_models(p.engine_type.type, p.force_refresh);
  })));
  TRY((binder.bind<EngineTypeParams, std::optional<EngineConfig>>(
      "get_engine_config", [router](const EngineTypeParams& p) -> Result<std::optional<EngineConfig>> {
        return TRY(router->manager())->get_engine_config(p.engine_type.type);
      })));
  // Memory only: the settings file is not written.
  TRY((binder.bind<EngineConfigParams, void>("set_engine_config", [router](const EngineConfigParams& p) -> Status {
    // TRY leaves with the router's error before the configuration is touched; only a manager that
    // was obtained is changed.
    TRY(router->manager())->set_engine_config(p.engine_type.type, p.config);
    return {};
  })));
  TRY((binder.bind<NoParams, active_processes::ActiveProcessDiagnostics>(
      "get_engine_active_process_diagnostics", [router] { return router->process_diagnostics(); })));
  TRY((binder.bind<WorkspaceParams, std::vector<PendingServerRequest>>(
      "list_pending_server_requests", [router](const WorkspaceParams& p) { return router->pending_requests(p); })));
  TRY((binder.bind<WorkspaceParams, std::vector<RunningTurn>>(
      "list_running_turns", [router](const WorkspaceParams& p) { return router->running_turns(p); })));
  // Reached only when every bind above has succeeded.
  return {};
}

}  // namespace tolvex::engine
