#pragma once
// The shared-session commands over the store: start, list, load, select an
// engine, record an engine's native thread, store a snapshot of the
// conversation, delete. Each checks the workspace first; each change of
// meta.json is one read, change and write under the session's lock.
// Everything blocks: call on the blocking pool.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"
#include "shared_sessions/store.h"
#include "storage/settings_store.h"

namespace tolvex::shared_sessions {

using WorkspaceTable = core::Synchronized<storage::WorkspaceMap>;

// What the commands read from the program.
struct SessionContext {
  std::shared_ptr<const WorkspaceTable> workspaces;
  const core::Clock* clock = &core::Clock::real();

  std::uint64_t now() const { return now_millis(*clock); }
};

// The answers, keys in byte order (the order they have always had).
struct SharedThread {
  EngineType engine_source = EngineType::Claude;
  std::string id;
  std::string name;
  std::vector<std::string> native_thread_ids;
  EngineType selected_engine = EngineType::Claude;
  std::string thread_kind = "shared";
  std::uint64_t updated_at = 0;
};
struct SharedStartResult {
  SharedThread thread;
};
// {"result":{"thread":{...}}}
struct SharedStartAnswer {
  SharedStartResult result;
};
struct SharedSessionLoaded {
  EngineType engine_source = EngineType::Claude;
  std::string id;
  std::vector<nlohmann::json> items;  // the page's own conversation items, as stored
  EngineType selected_engine = EngineType::Claude;
  std::string thread_id;
  std::string thread_kind = "shared";
  std::string title;
  std::uint64_t updated_at = 0;
};
struct SharedEngineSelected {
  EngineType engine_source = EngineType::Claude;
  std::string native_thread_id;
  EngineType selected_engine = EngineType::Claude;
  std::string thread_id;
  std::string thread_kind = "shared";
};
struct SharedNativeBinding {
  EngineType engine = EngineType::Claude;
  std::string native_thread_id;
  std::string thread_id;
};
struct SharedSnapshotSynced {
  std::uint64_t last_turn_seq = 0;
  std::string thread_id;
  std::uint64_t updated_at = 0;
};
struct SharedSessionDeleted {
  bool deleted = false;
  std::string thread_id;
};

// "workspace not found: <id>" for an id that is not registered.
Status ensure_known_workspace(const WorkspaceTable& workspaces, const std::string& workspace_id);

Result<SharedStartAnswer> start_shared_session(const SessionContext& context, const std::string& workspace_id,
                                            std::optional<EngineType> selected_engine);
Result<std::vector<SharedSessionSummary>> list_shared_sessions(const SessionContext& context,
                                                               const std::string& workspace_id);
Result<SharedSessionLoaded> load_shared_session(const SessionContext& context, const std::string& workspace_id,
                                           const std::string& thread_id);
Result<SharedEngineSelected> set_shared_session_selected_engine(const SessionContext& context,
                                                          const std::string& workspace_id,
                                                          const std::string& thread_id, EngineType engine);
struct NativeBindingUpdate {
  std::string workspace_id;
  std::string thread_id;
  EngineType engine = EngineType::Claude;
  std::optional<std::string> old_native_thread_id;
  std::string new_native_thread_id;
};
// A compare-and-set: the answer names the id the binding holds afterwards.
Result<SharedNativeBinding> update_shared_session_native_binding(const SessionContext& context,
                                                            const NativeBindingUpdate& update);
Result<SharedSnapshotSynced> sync_shared_session_snapshot(const SessionContext& context, const std::string& workspace_id,
                                                    const std::string& thread_id,
                                                    const std::vector<nlohmann::json>& items, EngineType engine);
Result<SharedSessionDeleted> delete_shared_session(const SessionContext& context, const std::string& workspace_id,
                                             const std::string& thread_id);

// A new binding for the engine: a pending placeholder id, nothing seen yet.
SharedEngineBinding placeholder_binding(EngineType engine, std::uint64_t now);

}  // namespace tolvex::shared_sessions

TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedThread);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedStartResult);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedStartAnswer);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSessionLoaded);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedEngineSelected);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedNativeBinding);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSnapshotSynced);
TOLVEX_DECLARE_RECORD(tolvex::shared_sessions::SharedSessionDeleted);
