#pragma once
// What a Codex app-server session reports to the runtime pool it is attached
// to. The pool (runtime::RuntimeManager) implements it; the session only calls
// it, so the client does not depend on the pool.
//
// Every call is made on the session's own threads (the stdout reader for each
// message, the end report, the turn watches) and must not wait for the disk or
// for another session: the pool persists its ledger on a writer of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::backend::app_server {

class WorkspaceSession;

class AppServerRuntimePool {
 public:
  virtual ~AppServerRuntimePool() = default;

  // Lease bookkeeping for one incoming message of the session (turn and stream
  // leases, active-work protection). Never changes or keeps the message.
  virtual void handle_codex_runtime_event(const WorkspaceSession& session, const nlohmann::json& message) = 0;

  virtual bool has_active_work_protection_for_session(std::string_view engine, std::string_view workspace_id,
                                                      std::optional<std::uint64_t> runtime_started_at_ms,
                                                      std::optional<std::uint32_t> process_id) = 0;

  virtual void record_runtime_end_context(std::string_view engine, std::string_view workspace_id,
                                          std::vector<std::string> affected_thread_ids,
                                          std::vector<std::string> affected_turn_ids,
                                          std::vector<std::pair<std::string, std::string>> active_turns,
                                          std::string_view reason_code) = 0;

  virtual bool record_runtime_ended_for_session(std::string_view engine, std::string_view workspace_id,
                                                std::optional<std::uint32_t> process_id,
                                                std::optional<std::uint64_t> runtime_started_at_ms,
                                                std::string_view reason_code, std::optional<std::string> message,
                                                std::optional<std::string> exit_signal,
                                                std::optional<std::int32_t> exit_code,
                                                std::uint32_t pending_request_count) = 0;

  virtual void note_foreground_turn_start_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                                  std::string_view thread_id, std::uint64_t timeout_ms) = 0;

  virtual void note_foreground_thread_create_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                                    std::uint64_t timeout_ms) = 0;

  virtual void note_foreground_resume_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                              std::string_view thread_id, std::optional<std::string> turn_id,
                                              std::string_view source, std::uint64_t timeout_ms) = 0;

  virtual void settle_foreground_work_timeout(std::string_view workspace_id, std::string_view engine,
                                              std::string_view thread_id, std::optional<std::string> turn_id,
                                              std::string_view source, std::string_view reason) = 0;

  virtual void clear_foreground_work(std::string_view workspace_id, std::string_view engine,
                                     std::optional<std::string> thread_id, std::optional<std::string> turn_id) = 0;
};

}  // namespace tolvex::backend::app_server
