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

// "workspace not found: <id>" for an id that is not registered.
Status ensure_known_workspace(const WorkspaceTable& workspaces, const std::string& workspace_id);

// {"result":{"thread":{...}}}
Result<nlohmann::json> start_shared_session(const SessionContext& context, const std::string& workspace_id,
                                            std::optional<EngineType> selected_engine);
Result<std::vector<SharedSessionSummary>> list_shared_sessions(const SessionContext& context,
                                                               const std::string& workspace_id);
Result<nlohmann::json> load_shared_session(const SessionContext& context, const std::string& workspace_id,
                                           const std::string& thread_id);
Result<nlohmann::json> set_shared_session_selected_engine(const SessionContext& context,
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
Result<nlohmann::json> update_shared_session_native_binding(const SessionContext& context,
                                                            const NativeBindingUpdate& update);
Result<nlohmann::json> sync_shared_session_snapshot(const SessionContext& context, const std::string& workspace_id,
                                                    const std::string& thread_id,
                                                    const std::vector<nlohmann::json>& items, EngineType engine);
Result<nlohmann::json> delete_shared_session(const SessionContext& context, const std::string& workspace_id,
                                             const std::string& thread_id);

// A new binding for the engine: a pending placeholder id, nothing seen yet.
SharedEngineBinding placeholder_binding(EngineType engine, std::uint64_t now);

}  // namespace tolvex::shared_sessions
