#pragma once
// The runtime pool: one entry per managed engine runtime (a workspace's
// `codex app-server` child, a workspace's Claude runtime), the gates that let
// one caller at a time start a runtime, recovery back-off and quarantine,
// turn and stream leases, the remembered ends of runtimes, the pinned set and
// the ledger file.
//
//   auto pool = std::make_shared<RuntimeManager>(data_dir);
//   pool->orphan_sweep_on_startup(settings.runtime_orphan_sweep_on_launch);
//   session->attach_runtime_manager(pool);   // the session reports to it
//
// Every table has its own lock; no operation holds two of them, and none is
// held across a wait, a process signal or a ledger write. Recorders never fail
// to their callers: they change the entry and ask for a ledger write, which
// runs on the pool's own writer.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "backend/app_server/runtime_pool.h"
#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"
#include "runtime/ledger.h"
#include "runtime/pool_types.h"

namespace tolvex::types {
struct AppSettings;
}
namespace tolvex::backend::app_server {
class WorkspaceSession;
}

namespace tolvex::runtime {

namespace process_diagnostics {
struct ProcessSnapshotRow;
}

// How long a caller waits for the leader that is starting the same runtime.
inline const core::NamedTimeout kAcquireWait{"runtime.acquire_wait", std::chrono::seconds(5)};
// A leader that has held the gate this long (by the pool's clock) is taken over.
inline const core::NamedTimeout kAcquireStaleAfter{"runtime.acquire_stale_after", std::chrono::seconds(15)};
// The pause after a failed start that does not quarantine.
inline const core::NamedTimeout kRecoveryBackoff{"runtime.recovery_backoff", std::chrono::milliseconds(250)};
// How long a replacement that arrives while another runs waits for it.
inline const core::NamedTimeout kReplacementWait{"runtime.replacement_wait", std::chrono::seconds(30)};

inline constexpr std::uint8_t kQuarantineAfterFailures = 3;
inline constexpr std::uint64_t kQuarantineMs = 15'000;

struct RuntimeAcquireLease {
  std::string runtime_key;
  std::string acquire_id;
};
struct RuntimeAcquireRetry {};
// The leader starts the runtime and finishes the lease; a retry looks again.
using RuntimeAcquireOutcome = std::variant<RuntimeAcquireLease, RuntimeAcquireRetry>;

struct RuntimeReplacementToken {
  std::string runtime_key;
  std::string replacement_id;
};

struct EvictionOrder {
  std::string engine;
  std::string workspace_id;
  std::string reason;
};

// A turn-reconciliation query with its ids as the command read them (the
// command's argument record, QueryTurnReconciliationStatusRequest).
struct TurnReconciliationStatusQuery {
  std::string workspace_id;
  std::string engine;
  std::string thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> runtime_session_id;
  std::optional<std::string> runtime_lease_id;
  std::string request_source;
  std::uint64_t requested_at_ms = 0;
};

class RuntimeManager final : public backend::app_server::AppServerRuntimePool, public std::enable_shared_from_this<RuntimeManager> {
 public:
  // The ledger is data_dir / ledger_file_name. Every "now" is read from clock,
  // which must outlive the manager.
  explicit RuntimeManager(const std::filesystem::path& data_dir,
                          std::string_view ledger_file_name = ledger::kLedgerFileName,
                          const core::Clock& clock = core::Clock::real());
  ~RuntimeManager() override;
  RuntimeManager(const RuntimeManager&) = delete;
  RuntimeManager& operator=(const RuntimeManager&) = delete;

  const std::filesystem::path& ledger_path() const { return ledger_path_; }
  std::uint64_t now() const;

  // ---- Rows ---------------------------------------------------------------
  void record_starting(const types::WorkspaceEntry& workspace, std::string_view engine, std::string_view source);
  void record_failure(const types::WorkspaceEntry& workspace, std::string_view engine, std::string_view error,
                      std::string_view source);
  void record_removed(std::string_view workspace_id, std::string_view engine);
  void record_stopping(std::string_view workspace_id, std::string_view engine);
  // The session as the ready runtime of its workspace's Codex row.
  void record_ready(backend::app_server::WorkspaceSession& session, std::string_view source);
  void note_force_kill();
  void note_force_kill_for_runtime(std::string_view workspace_id, std::string_view engine);
  void note_guard_event(std::string_view workspace_id, std::string_view engine, std::string_view source,
                        std::string_view guard_state);
  void note_probe_failure(std::string_view workspace_id, std::string_view engine, std::string_view failure,
                          std::string_view source);
  // A reused session rejected before its health probe, for `reason`.
  void note_pre_probe_rejected(std::string_view workspace_id, std::string_view engine, std::string_view reason,
                               std::string_view source);
  void touch(std::string_view workspace_id, std::string_view engine);
  void record_claude_ask_user_question_resume_result(std::string_view workspace_id,
                                                     std::optional<std::string> thread_id,
                                                     std::optional<std::string> turn_id,
                                                     std::optional<std::string> request_id, bool success,
                                                     std::optional<std::string> error);
  void note_shutdown();

  // ---- Gates and recovery (gates.cpp) --------------------------------------
  Result<RuntimeAcquireOutcome> begin_runtime_acquire_or_retry(std::string_view engine,
                                                               std::string_view workspace_id,
                                                               std::string_view source,
                                                               std::string_view timeout_error,
                                                               bool automatic_recovery);
  void finish_runtime_acquire(const RuntimeAcquireLease& lease);
  Status ensure_recovery_ready(std::string_view engine, std::string_view workspace_id);
  Status record_recovery_failure_with_backoff(std::string_view engine, std::string_view workspace_id,
                                              std::string_view source, std::string_view error);
  void record_recovery_success(std::string_view engine, std::string_view workspace_id);
  // Whether a start of the engine's runtimes is under way.
  bool acquire_in_flight(std::string_view engine);

  // Replacement gate: the leader gets a token; a waiter gets the gate's
  // wake-up to wait on.
  std::variant<RuntimeReplacementToken, std::shared_ptr<core::Latch>> begin_replacement(std::string_view engine,
                                                                                      std::string_view workspace_id);
  void finish_replacement(const RuntimeReplacementToken& token);
  // The new session installed while the old one still stops.
  void note_replacement_started(backend::app_server::WorkspaceSession& session, std::string_view source);
  void note_replacement_settled(std::string_view workspace_id);

  // ---- Leases and process reports (leases.cpp, runtime_manager.cpp) ---------
  // The session's reports, and the Claude forwarder's.
  void handle_codex_runtime_event(const backend::app_server::WorkspaceSession& session, const nlohmann::json& message) override;
  void release_stream_lease(std::string_view engine, std::string_view workspace_id, std::string_view lease);
  bool has_active_work_protection_for_session(std::string_view engine, std::string_view workspace_id,
                                              std::optional<std::uint64_t> runtime_started_at_ms,
                                              std::optional<std::uint32_t> process_id) override;
  void record_runtime_end_context(std::string_view engine, std::string_view workspace_id,
                                  std::vector<std::string> affected_thread_ids,
                                  std::vector<std::string> affected_turn_ids,
                                  std::vector<std::pair<std::string, std::string>> active_turns,
                                  std::string_view reason_code) override;
  bool record_runtime_ended_for_session(std::string_view engine, std::string_view workspace_id,
                                        std::optional<std::uint32_t> process_id,
                                        std::optional<std::uint64_t> runtime_started_at_ms,
                                        std::string_view reason_code, std::optional<std::string> message,
                                        std::optional<std::string> exit_signal, std::optional<std::int32_t> exit_code,
                                        std::uint32_t pending_request_count) override;
  void note_foreground_turn_start_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                          std::string_view thread_id, std::uint64_t timeout_ms) override;
  void note_foreground_resume_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                      std::string_view thread_id, std::optional<std::string> turn_id,
                                      std::string_view source, std::uint64_t timeout_ms) override;
  void note_foreground_thread_create_pending(const types::WorkspaceEntry& workspace, std::string_view engine,
                                             std::uint64_t timeout_ms) override;
  void settle_foreground_work_timeout(std::string_view workspace_id, std::string_view engine,
                                      std::string_view thread_id, std::optional<std::string> turn_id,
                                      std::string_view source, std::string_view reason) override;
  void clear_foreground_work(std::string_view workspace_id, std::string_view engine,
                             std::optional<std::string> thread_id, std::optional<std::string> turn_id) override;
  void touch_claude_turn_activity(const types::WorkspaceEntry& workspace, std::string_view turn_lease);
  void touch_claude_stream_activity(const types::WorkspaceEntry& workspace, std::string_view stream_lease);
  void release_claude_terminal_activity(std::string_view workspace_id, std::string_view turn_lease,
                                        std::string_view stream_lease);
  // Records the Claude processes of a running turn while `source_lease` is
  // still held; answers whether it did.
  bool sync_claude_runtime_if_source_active(const types::WorkspaceEntry& workspace, std::string_view source_lease,
                                            const std::vector<std::uint32_t>& pids);

  // ---- Reconcile -------------------------------------------------------------
  std::vector<EvictionOrder> reconcile_pool(const types::AppSettings& settings);
  bool can_evict(std::string_view engine, std::string_view workspace_id);
  void note_coordinator_abort();
  std::vector<std::uint32_t> tracked_engine_pids(std::string_view engine);
  void request_shutdown() { shutdown_requested_.store(true); }
  bool shutdown_requested() const { return shutdown_requested_.load(); }

  // ---- Commands --------------------------------------------------------------
  void pin_runtime(std::string_view engine, std::string_view workspace_id, bool pinned);
  void release_to_cold(std::string_view engine, std::string_view workspace_id);
  void note_reconnect_refresh(std::string_view engine, std::string_view workspace_id, std::string_view source);
  TurnReconciliationStatusResponse query_turn_reconciliation_status(const TurnReconciliationStatusQuery& query);
  // Rows of the entries worth showing, newest use first; one process listing
  // taken outside the entries lock refreshes their process counts.
  std::vector<RuntimePoolRow> snapshot_rows();
  RuntimePoolSnapshot snapshot(const types::AppSettings& settings);

  // ---- Ledger ----------------------------------------------------------------
  // Asks the writer for a write; never waits.
  void persist_ledger();
  // Writes and waits (exit, sweep, tests).
  Status flush_ledger();
  // The ledger's text from the entries and diagnostics now.
  std::string ledger_text();
  // Ends what the previous run's ledger records, carries its counters over and
  // empties its rows. Blocking; before any other use of the pool.
  void orphan_sweep_on_startup(bool enabled);

  // ---- Views -----------------------------------------------------------------
  std::optional<RuntimeEntry> entry(std::string_view engine, std::string_view workspace_id);
  RuntimePoolDiagnostics diagnostics();
  std::optional<RecentRuntimeEndContext> end_context(std::string_view engine, std::string_view workspace_id);
  std::set<std::string> pinned_keys();

 private:
  struct AcquireGate {
    std::string runtime_key;
    std::string acquire_id;
    std::shared_ptr<core::Latch> wakeup;
    std::uint64_t started_at_ms = 0;
  };
  struct ReplacementGate {
    RuntimeReplacementToken token;
    std::shared_ptr<core::Latch> wakeup;
  };
  struct RecoveryEntry {
    std::optional<std::uint64_t> last_failure_at_ms;
    std::optional<std::uint64_t> quarantined_until_ms;
    std::optional<std::string> last_error;
    std::uint8_t consecutive_failures = 0;
  };
  using Entries = std::unordered_map<std::string, RuntimeEntry>;

  // Copies the pinned set, then under the entries lock gets or creates the
  // workspace's entry, refreshes it and runs fn on it.
  template <class F>
  decltype(auto) upsert(const types::WorkspaceEntry& workspace, std::string_view engine, F&& fn);
  // fn on the existing entry; false when there is none.
  template <class F>
  bool existing(std::string_view engine, std::string_view workspace_id, F&& fn);
  RuntimeEntry& upsert_entry(Entries& entries, const types::WorkspaceEntry& workspace, std::string_view engine,
                             const std::set<std::string>& pinned, std::uint64_t now);
  void take_codex_lease(const types::WorkspaceEntry& workspace, const std::string& lease, bool stream);
  void release_codex_lease(std::string_view workspace_id, const std::string& lease, bool stream);
  void touch_claude_activity(const types::WorkspaceEntry& workspace, std::string_view lease, bool stream);
  void record_ready_fields(backend::app_server::WorkspaceSession& session, std::string_view source, bool replacement);
  std::string build_ledger_text();
  std::vector<RuntimePoolRow> rows_with(const std::vector<process_diagnostics::ProcessSnapshotRow>* listing,
                                        bool list_if_needed);

  const core::Clock& clock_;
  std::filesystem::path ledger_path_;
  core::Synchronized<Entries> entries_;
  core::Synchronized<RuntimePoolDiagnostics> diagnostics_;
  core::Synchronized<std::unordered_map<std::string, RecoveryEntry>> recovery_;
  core::Synchronized<std::unordered_map<std::string, RecentRuntimeEndContext>> end_contexts_;
  core::Synchronized<std::unordered_map<std::string, AcquireGate>> acquire_gates_;
  core::Synchronized<std::unordered_map<std::string, ReplacementGate>> replacement_gates_;
  core::Synchronized<std::set<std::string>> pinned_keys_;
  std::atomic<bool> shutdown_requested_{false};
  // Last: destroyed first, so no write runs once the tables go.
  std::unique_ptr<ledger::LedgerWriter> writer_;
};

}  // namespace tolvex::runtime
