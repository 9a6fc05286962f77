#include "runtime/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "core/strings.h"
#include "runtime/identity.h"
#include "runtime/pool_requests.h"
#include "runtime/reconcile.h"
#include "runtime/runtime_manager.h"
#include "types/json_io.h"

namespace tolvex::runtime {

struct MutateParams {
  RuntimePoolMutation mutation;
};
struct WorkspaceIdParams {
  std::string workspace_id;
};
struct ReconciliationQueryParams {
  QueryTurnReconciliationStatusRequest request;
};

}  // namespace tolvex::runtime

TOLVEX_DECLARE_RECORD(tolvex::runtime::MutateParams);
TOLVEX_DECLARE_RECORD(tolvex::runtime::WorkspaceIdParams);
TOLVEX_DECLARE_RECORD(tolvex::runtime::ReconciliationQueryParams);

namespace tolvex::types {

const RecordSchema& RecordTraits<runtime::MutateParams>::schema() {
  using P = runtime::MutateParams;
  static const RecordSchema schema =
      make_record_schema<P>("MutateParams", {field<&P::mutation>("mutation", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<runtime::WorkspaceIdParams>::schema() {
  using P = runtime::WorkspaceIdParams;
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceIdParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<runtime::ReconciliationQueryParams>::schema() {
  using P = runtime::ReconciliationQueryParams;
  static const RecordSchema schema =
      make_record_schema<P>("ReconciliationQueryParams", {field<&P::request>("request", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::runtime {

using backend::app_server::RuntimeShutdownSource;
using command_registry::loaded;

namespace {

using View = std::shared_ptr<const RuntimeStateView>;

Result<std::shared_ptr<RuntimeManager>> pool_of(const RuntimeStateView& state) {
  auto pool = state.pool();
  if (!pool) return Err("the runtime pool is not available");
  return pool;
}

Result<types::WorkspaceEntry> registered_workspace(const RuntimeStateView& state, const std::string& id) {
  auto workspace = state.workspace(id);
  if (!workspace) return Err("workspace not found");
  return std::move(*workspace);
}

// One reconcile pass over the state's pool with these settings; nothing
// without a pool.
void reconcile_pass(const RuntimeStateView& state, const types::AppSettings& settings) {
  auto pool = state.pool();
  if (!pool) return;
  run_reconcile_cycle(PoolParts{state.sessions(), *pool, state.claude()}, settings);
}

Status close_one(std::string_view engine, const std::string& workspace_id, RuntimeShutdownSource source,
                 const RuntimeStateView& state) {
  auto pool = state.pool();
  return session_lifecycle::close_runtime(engine, workspace_id, source, state.sessions(), pool.get(), state.claude());
}

// A reconcile pass with the settings of now, then the snapshot of the same.
RuntimePoolSnapshot reconcile_and_snapshot(const RuntimeStateView& state, RuntimeManager& pool) {
  auto settings = state.settings();
  reconcile_pass(state, settings);
  return pool.snapshot(settings);
}

Result<RuntimePoolSnapshot> mutate(const RuntimePoolMutation& mutation, const View& state_dep) {
  auto state = TRY(loaded(state_dep));
  if (auto checked = check_mutation(mutation); !checked)
    return Err(types::invalid_args_text("mutate_runtime_pool", "mutation", checked.error()));
  auto pool = TRY(pool_of(*state));
  auto engine = identity::normalize_engine(mutation.engine.value_or("codex"));
  switch (mutation.action) {
    case RuntimePoolAction::Close:
      TRY(close_one(engine, mutation.workspace_id, RuntimeShutdownSource::user_manual_shutdown, *state));
      break;
    case RuntimePoolAction::ReleaseToCold:
      if (engine != "codex")
        TRY(close_one(engine, mutation.workspace_id, RuntimeShutdownSource::manual_release, *state));
      else
        pool->release_to_cold(engine, mutation.workspace_id);
      break;
    case RuntimePoolAction::Pin:
      pool->pin_runtime(engine, mutation.workspace_id, *mutation.pinned);
      break;
  }
  return reconcile_and_snapshot(*state, *pool);
}

}  // namespace

Status register_runtime(command_registry::Binder& binder, RuntimeCommandDeps deps) {
  TRY((binder.bind<command_registry::NoParams, RuntimePoolSnapshot>(
      "get_runtime_pool_snapshot", [state_dep = deps.state]() -> Result<RuntimePoolSnapshot> {
        auto state = TRY(loaded(state_dep));
        auto pool = TRY(pool_of(*state));
        return pool->snapshot(state->settings());
      })));
  TRY((binder.bind<MutateParams, RuntimePoolSnapshot>(
      "mutate_runtime_pool", [state = deps.state](const MutateParams& p) { return mutate(p.mutation, state); })));
  TRY((binder.bind<WorkspaceIdParams, RuntimePoolSnapshot>(
      "note_web_service_reconnected",
      [state_dep = deps.state](const WorkspaceIdParams& p) -> Result<RuntimePoolSnapshot> {
    auto state = TRY(loaded(state_dep));
    auto workspace = TRY(registered_workspace(*state, p.workspace_id));
    auto pool = TRY(pool_of(*state));
    auto engine = identity::normalize_engine(workspace.settings.engine_type.value_or("codex"));
    pool->note_reconnect_refresh(engine, workspace.id, "web-service-reconnected");
    return reconcile_and_snapshot(*state, *pool);
  })));
  TRY((binder.bind<WorkspaceIdParams, void>("ensure_runtime_ready", [deps](const WorkspaceIdParams& p) -> Status {
    auto state = TRY(loaded(deps.state));
    auto workspace = TRY(registered_workspace(*state, p.workspace_id));
    if (workspace.settings.engine_type && core::ascii_lower(*workspace.settings.engine_type) != "codex") return {};
    if (!deps.ensure_codex_session) return Err("the Codex session service is not available");
    TRY(deps.ensure_codex_session(workspace));
    reconcile_pass(*state, state->settings());
    return {};
  })));
  TRY((binder.bind<ReconciliationQueryParams, TurnReconciliationStatusResponse>(
      "query_turn_reconciliation_status",
      [state_dep = deps.state](const ReconciliationQueryParams& p) -> Result<TurnReconciliationStatusResponse> {
        auto state = TRY(loaded(state_dep));
        auto pool = TRY(pool_of(*state));
        return pool->query_turn_reconciliation_status(p.request);
      })));
  return {};
}

}  // namespace tolvex::runtime
