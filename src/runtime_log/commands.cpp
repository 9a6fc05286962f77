/*
 * Binds the run console's five commands to the functions that carry them out. A record schema
 * pairs the members of each parameter struct with their camelCase external names; the binder gets
 * the parameter and result types and a handler that passes the members on. The handlers share one
 * read-only copy of the dependencies, so what changes between calls lives in the objects those
 * dependencies point to.
 */
#include "runtime_log/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "types/json_codec.h"

namespace tolvex::runtime_log {

struct RunWorkspaceParams {
  std::string workspace_id;
};

// With neither choice given, the start takes the first detected profile. A non-blank
// command_override wins over profile_id, but an unknown profile_id still fails the call.
struct RunStartParams {
  std::string workspace_id;
  std::optional<std::string> profile_id;
  std::optional<std::string> command_override;
};

struct RunMarkExitParams {
  std::string workspace_id;
  std::int32_t exit_code = 0;
  // Tells by its start time which run the exit belongs to; without it the exit is applied to
  // whatever run the workspace's record holds.
  std::optional<std::uint64_t> started_at_ms;
};

}  // namespace tolvex::runtime_log

TOLVEX_DECLARE_RECORD(tolvex::runtime_log::RunWorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::runtime_log::RunStartParams);
TOLVEX_DECLARE_RECORD(tolvex::runtime_log::RunMarkExitParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::runtime_log::RunWorkspaceParams>::schema() {
  using P = tolvex::runtime_log::RunWorkspaceParams;
  // Built on the first call and kept, so the returned reference stays valid.
  static const RecordSchema schema =
      make_record_schema<P>("RunWorkspaceParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::runtime_log::RunStartParams>::schema() {
  using P = tolvex::runtime_log::RunStartParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RunStartParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                         field<&P::profile_id>("profileId", Presence::Nullable),
                         field<&P::command_override>("commandOverride", Presence::Nullable)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::runtime_log::RunMarkExitParams>::schema() {
  using P = tolvex::runtime_log::RunMarkExitParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RunMarkExitParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::exit_code>("exitCode", Presence::Required),
                            field<&P::started_at_ms>("startedAtMs", Presence::Nullable)});
  return schema;
}

namespace tolvex::runtime_log {

Status register_runtime_log(command_registry::Binder& binder, RunConsoleDeps deps) {
  // A handler can be called after this function has returned, so each one holds the shared pointer
  // by value.
  auto shared = std::make_shared<const RunConsoleDeps>(std::move(deps));
  // The inner parentheses keep the commas between the template arguments from splitting the
  // macro's argument. The first binding that fails ends the registration.
  TRY((binder.bind<RunWorkspaceParams, std::vector<RuntimeProfileDescriptor>>(
      "runtime_log_detect_profiles",
      [shared](const RunWorkspaceParams& p) { return runtime_log_detect_profiles(*shared, p.workspace_id); })));
  TRY((binder.bind<RunStartParams, RuntimeSessionRecord>("runtime_log_start", [shared](const RunStartParams& p) {
    return runtime_log_start(*shared, p.workspace_id, p.profile_id, p.command_override);
  })));
  TRY((binder.bind<RunWorkspaceParams, RuntimeSessionRecord>(
      "runtime_log_stop", [shared](const RunWorkspaceParams& p) { return runtime_log_stop(*shared, p.workspace_id); })));
  TRY((binder.bind<RunMarkExitParams, RuntimeSessionRecord>("runtime_log_mark_exit", [shared](const RunMarkExitParams& p) {
    return runtime_log_mark_exit(*shared, p.workspace_id, p.exit_code, p.started_at_ms);
  })));
  // A workspace without a run answers none, not an error.
  TRY((binder.bind<RunWorkspaceParams, std::optional<RuntimeSessionRecord>>(
      "runtime_log_get_session",
      [shared](const RunWorkspaceParams& p) { return runtime_log_get_session(*shared, p.workspace_id); })));
  return {};
}

}  // namespace tolvex::runtime_log
