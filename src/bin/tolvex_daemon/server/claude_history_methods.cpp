#include "bin/tolvex_daemon/server/claude_history_methods.h"

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_params.h"
#include "engine/claude_history/changes.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/params.h"
#include "engine/claude_history/scan.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"

namespace tolvex::daemon {

namespace ch = engine::claude_history;
using nlohmann::json;

namespace {

template <class P>
Result<P> read_history_params(const MethodCall& call) {
  P params{};
  TRY(command_registry::read_params(types::RecordTraits<P>::schema(), rpc_params::ParamsReader(call.params), &params));
  return params;
}

Result<std::shared_ptr<engine::EngineManager>> engines_of(const std::weak_ptr<DaemonState>& weak) {
  auto state = weak.lock();
  if (!state || !state->app_ptr() || !state->app().engine_manager)
    return Err("the application state is not loaded");
  return state->app().engine_manager;
}

std::optional<engine::EngineConfig> claude_config(const engine::EngineManager& engines) {
  return engines.get_engine_config(engine::EngineType::Claude);
}

}  // namespace

Status register_claude_history_methods(MethodBindings& methods, const std::shared_ptr<DaemonState>& state) {
  std::weak_ptr<DaemonState> weak = state;
  auto bind = [&](std::string_view name, MethodHandler handler) {
    return methods.bind(name, std::move(handler), MethodRunner::BlockingPool);
  };
  TRY(bind("list_claude_sessions", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::ListSessionsParams>(call));
    auto engines = TRY(engines_of(weak));
    return MethodAnswer::of(TRY(ch::list_claude_sessions_with_config(p.workspace_path, p.limit, claude_config(*engines))));
  }));
  TRY(bind("load_claude_session", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::SessionParams>(call));
    auto engines = TRY(engines_of(weak));
    return MethodAnswer::of(
        TRY(ch::load_claude_session_with_config(p.workspace_path, p.session_id, claude_config(*engines))));
  }));
  TRY(bind("hydrate_claude_deferred_image", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::HydrateParams>(call));
    auto engines = TRY(engines_of(weak));
    return MethodAnswer::of(
        TRY(ch::hydrate_claude_deferred_image_with_config(p.workspace_path, p.locator, claude_config(*engines))));
  }));
  TRY(bind("delete_claude_session", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::SessionParams>(call));
    auto engines = TRY(engines_of(weak));
    auto deleted = ch::delete_claude_session_with_config(p.workspace_path, p.session_id, claude_config(*engines));
    // Also after a failed deletion: nothing prepared may point at the id.
    if (auto* claude = engines->engine(engine::EngineType::Claude)) claude->forget_deleted_session(p.session_id);
    TRY(deleted);
    return MethodAnswer(json{{"ok", true}});
  }));
  TRY(bind("fork_claude_session", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::SessionParams>(call));
    auto engines = TRY(engines_of(weak));
    return MethodAnswer::of(
        ch::fork_result(TRY(ch::fork_claude_session_with_config(p.workspace_path, p.session_id, claude_config(*engines)))));
  }));
  TRY(bind("fork_claude_session_from_message", [weak](const MethodCall& call) -> Result<MethodAnswer> {
    auto p = TRY(read_history_params<ch::ForkFromMessageParams>(call));
    auto engines = TRY(engines_of(weak));
    return MethodAnswer::of(ch::fork_result(TRY(ch::fork_claude_session_from_message_with_config(
        p.workspace_path, p.session_id, p.message_id, claude_config(*engines)))));
  }));
  return {};
}

}  // namespace tolvex::daemon
