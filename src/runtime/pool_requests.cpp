#include "runtime/pool_requests.h"

namespace tolvex::runtime {

Status check_mutation(const RuntimePoolMutation& mutation) {
  if (mutation.action == RuntimePoolAction::Pin && !mutation.pinned) return Err("missing field `pinned`");
  return {};
}

}  // namespace tolvex::runtime

namespace tolvex::types {
using namespace tolvex::runtime;

const RecordSchema& RecordTraits<RuntimePoolMutation>::schema() {
  using R = RuntimePoolMutation;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimePoolMutation", {
                                 field<&R::action>("action", Presence::Required),
                                 field<&R::workspace_id>("workspace_id", Presence::Required).alias("workspaceId"),
                                 field<&R::engine>("engine"),
                                 field<&R::pinned>("pinned"),
                             });
  return schema;
}

const RecordSchema& RecordTraits<TurnReconciliationStatusQuery>::schema() {
  using R = TurnReconciliationStatusQuery;
  constexpr auto Req = Presence::Required;
  static const RecordSchema schema = make_record_schema<R>(
      "QueryTurnReconciliationStatusRequest",
      {
          field<&R::workspace_id>("workspaceId", Req).alias("workspace_id"),
          field<&R::engine>("engine", Req),
          field<&R::thread_id>("threadId", Req).alias("thread_id"),
          field<&R::turn_id>("turnId").alias("turn_id"),
          field<&R::runtime_session_id>("runtimeSessionId").alias("runtime_session_id"),
          field<&R::runtime_lease_id>("runtimeLeaseId").alias("runtime_lease_id"),
          field<&R::request_source>("requestSource", Req).alias("request_source"),
          field<&R::requested_at_ms>("requestedAtMs", Req).alias("requested_at_ms"),
      });
  return schema;
}

}  // namespace tolvex::types
