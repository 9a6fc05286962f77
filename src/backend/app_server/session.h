#pragma once
// One running `codex app-server` child of a workspace and what the
// application keeps about it.
//
// Shared by the application state, the session's own reader threads and every
// caller that sends it requests; freed with its last holder.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/app_server/auto_compaction.h"
#include "backend/app_server/events.h"
#include "backend/app_server/ids.h"
#include "backend/app_server/plan_enforcement.h"
#include "backend/app_server/runtime_pool.h"
#include "codex/thread_mode_state.h"
#include "core/channel.h"
#include "core/deadline.h"
#include "core/executor.h"
#include "core/fd.h"
#include "core/process.h"
#include "core/scheduler.h"
#include "core/sync.h"
#include "types/workspace.h"

namespace tolvex::event_sink {
class EventSink;
class FrontendEmitter;
}

namespace tolvex::backend::app_server {

// Why the application itself stopped a runtime. A session records at most one:
// the first recorded stays.
enum class RuntimeShutdownSource {
  user_manual_shutdown,
  manual_release,
  internal_replacement,
  stale_reuse_cleanup,
  settings_restart,
  app_exit,
  idle_eviction,
  manual_shutdown,
};

// "user_manual_shutdown", ...: the label used in messages and "runtime/ended".
std::string_view shutdown_source_label(RuntimeShutdownSource source);
// "user-manual-shutdown-requested", ...: why a session may not be reused.
std::string_view shutdown_source_stale_reuse_text(RuntimeShutdownSource source);

// Time limits of a session's waits.
inline constexpr core::NamedTimeout kRequestTimeout{"app_server.request", std::chrono::seconds(300)};
inline constexpr core::NamedTimeout kProbeTimeout{"app_server.probe", std::chrono::seconds(3)};
// How long, after the child has exited, its stdout reader has to report the
// end before the exit status does.
inline constexpr core::NamedTimeout kExitPollPeriod{"app_server.exit_poll", std::chrono::milliseconds(250)};
inline constexpr core::NamedTimeout kCloseStatusWait{"app_server.close_wait", std::chrono::milliseconds(150)};
// Tests replace the clamped resume time-out with this one; unset, the
// variable's value is slept.
inline constexpr core::NamedTimeout kResumeWatchSleep{"app_server.resume_watch", core::Duration(-1)};

// Tests replace the turn-start time-out with this one; unset, the variable's
// clamped value holds.
inline constexpr core::NamedTimeout kInitialTurnStartOverride{"app_server.initial_turn_start", core::Duration(-1)};

// Age after which a timed-out request is forgotten.
inline constexpr std::uint64_t kTimedOutRetentionMs = 600000;

// The `codex app-server` children this program is starting or a session
// holds, whether the pool knows them yet or not: the pool's reclaim pass
// leaves them alone. A start counts from its first check (the probes run
// codex too) until it returns; its child is then a session's until that
// session is gone.
struct CodexChildrenInUse {
  std::uint64_t starts_begun = 0;  // every start so far, ended or not
  std::size_t starting = 0;        // starts under way
  std::vector<std::uint32_t> session_pids;
};
CodexChildrenInUse codex_children_in_use();

// Held by a start for its whole run.
class CodexStartInProgress {
 public:
  CodexStartInProgress();
  ~CodexStartInProgress();
  CodexStartInProgress(const CodexStartInProgress&) = delete;
  CodexStartInProgress& operator=(const CodexStartInProgress&) = delete;
};

class WorkspaceSession : public std::enable_shared_from_this<WorkspaceSession> {
 public:
  using BackgroundChannel = std::shared_ptr<core::Channel<nlohmann::json>>;

  // The record of a child spawned a moment ago; `started_at_ms` was taken just
  // before the spawn. The child's process id is read now.
  WorkspaceSession(types::WorkspaceEntry entry, std::unique_ptr<process::Child> child, std::string wrapper_kind,
                   std::string resolved_bin, std::uint64_t started_at_ms);
  ~WorkspaceSession();
  WorkspaceSession(const WorkspaceSession&) = delete;
  WorkspaceSession& operator=(const WorkspaceSession&) = delete;

  const types::WorkspaceEntry& entry() const { return entry_; }
  const std::string& workspace_id() const { return entry_.id; }
  // The key of this session in the sessions map and the runtime pool: the
  // workspace id, or a managed provider's own key ("codex::<id>::<profile>").
  // Set once, before the session is shared.
  const std::string& runtime_key() const { return runtime_key_.empty() ? entry_.id : runtime_key_; }
  void set_runtime_key(std::string key) { runtime_key_ = std::move(key); }
  // The entry as the pool keeps it: the id is the runtime key.
  types::WorkspaceEntry pool_entry() const;
  const std::string& wrapper_kind() const { return wrapper_kind_; }
  const std::string& resolved_bin() const { return resolved_bin_; }
  std::optional<std::uint32_t> process_id() const { return process_id_; }
  std::uint64_t started_at_ms() const { return started_at_ms_; }

  // The child, under its lock: the exit poll holds it for one query, the pool
  // while it terminates the child. Set at construction and never released
  // while the session lives (writes and waits rely on that).
  template <class F>
  decltype(auto) with_child(F&& fn) {
    std::lock_guard lock(child_mutex_);
    return std::forward<F>(fn)(child_);
  }

  // The child's stdout and stderr readers and its exit waiter. Each holds the
  // session, so the session ends after them and its end joins their threads.
  core::TaskGroup& runtime_tasks() { return runtime_tasks_; }

  // The runtime pool this session reports to; attaching replaces any earlier.
  void attach_runtime_manager(std::shared_ptr<AppServerRuntimePool> manager);
  std::shared_ptr<AppServerRuntimePool> runtime_manager() const;

  // Records why the application stops this runtime, unless a source is already
  // recorded; answers whether this one was recorded.
  bool record_shutdown_source(RuntimeShutdownSource source);
  std::optional<RuntimeShutdownSource> shutdown_source() const;

  std::atomic<bool> shutdown_requested{false};
  std::atomic<bool> active_work_at_shutdown{false};
  std::atomic<bool> runtime_end_emitted{false};
  // Opens when the runtime's end has been reported.
  core::Latch& runtime_end_reported() { return runtime_end_reported_; }
  // Copy of the setting codexModeEnforcementEnabled; gates the two interceptions.
  std::atomic<bool> mode_enforcement_enabled{true};
  // Cleared when the child refuses a turn for lack of collaboration modes.
  std::atomic<bool> collaboration_mode_supported{true};

  // Launch values of automatic compaction (fixed for the session's life).
  void set_auto_compaction(double threshold_percent, bool enabled);
  double auto_compaction_threshold_percent() const { return auto_compaction_threshold_percent_; }
  bool auto_compaction_enabled() const { return auto_compaction_enabled_; }

  // ---- Writing to the child ----------------------------------------------
  // One value as one compact line; concurrent writers never interleave.
  Status write_message(const nlohmann::json& value);

  // ---- Requests --------------------------------------------------------------
  std::uint64_t take_request_id() { return next_request_id_.fetch_add(1); }
  // The whole response object ("result" or "error" inside), or an error text:
  // "request timed out", "request canceled", a write error or the runtime end.
  Result<nlohmann::json> send_request(const std::string& method, nlohmann::json params);
  Result<nlohmann::json> send_request_with_timeout(const std::string& method, nlohmann::json params,
                                                   core::Duration timeout);
  Status fire_and_forget_request(const std::string& method, nlohmann::json params);
  Status send_notification(const std::string& method, std::optional<nlohmann::json> params = std::nullopt);
  Status send_response(nlohmann::json id, nlohmann::json result);
  // "model/list" answered (any answer) within the time-out.
  Status probe_health(core::Duration timeout = kProbeTimeout.get());
  std::optional<app_server::TimedOutRequest> take_timed_out_request(std::uint64_t id);
  void record_timed_out_request(std::uint64_t id, app_server::TimedOutRequest request);
  std::size_t pending_request_count() const;

  // Hands a response to its waiting request; false when none waits. A timed-out
  // "turn/start" answered late gives the event to emit in *late_event.
  bool complete_response(std::uint64_t id, nlohmann::json message, std::optional<nlohmann::json>* late_event,
                         bool consult_timed_out);

  // ---- Background threads ----------------------------------------------------
  // Messages of this thread go to the channel instead of the front end.
  void register_background_thread(const std::string& thread_id, BackgroundChannel channel);
  void remove_background_thread(const std::string& thread_id);
  // Sends a copy to the thread's channel; false when the thread has none.
  bool route_to_background_thread(const std::string& thread_id, const nlohmann::json& message);
  bool is_background_thread(const std::string& thread_id) const;
  // Cheap checks that let the reader skip a table with nothing in it.
  bool has_background_threads() const { return background_count_.load(std::memory_order_acquire) > 0; }
  bool has_resume_pending_watches() const { return resume_count_.load(std::memory_order_acquire) > 0; }

  // ---- End of the runtime ----------------------------------------------------
  void record_runtime_event_activity(const nlohmann::json& message);
  std::map<std::string, std::string> active_turns() const;
  app_server::RuntimeEndContext collect_runtime_end_context() const;
  // The single report of the child's end; later calls change nothing.
  void handle_runtime_end(event_sink::EventSink& sink, const app_server::RuntimeEndReason& reason);
  // Why this session may not be reused, or none.
  std::optional<std::string> stale_reuse_reason() const;

  // ---- Turn-start and resume watches -----------------------------------------
  core::Duration initial_turn_start_timeout() const;
  void note_codex_turn_start_pending(std::string_view thread_id, core::Duration timeout);
  // A thread being created: the pool keeps the runtime busy under the
  // placeholder thread id "__thread-create-pending__".
  void note_codex_thread_create_pending(core::Duration timeout);
  void clear_codex_foreground_work(std::optional<std::string_view> thread_id,
                                   std::optional<std::string_view> turn_id);
  // Arms the watch, a one-shot task on the program's scheduler: "turn/stalled"
  // goes straight to the front end (emitter) unless a message of the thread
  // disarms it first. Null emitter: nothing is emitted at the expiry, the pool
  // is still settled.
  void start_resume_pending_watch(core::Scheduler& scheduler, std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                  std::string_view thread_id, std::optional<std::string_view> turn_id,
                                  app_server::ResumePendingTrigger trigger);
  void clear_resume_pending_watch(std::optional<std::string_view> thread_id, std::optional<std::string_view> turn_id,
                                  std::optional<std::string_view> method);
  std::optional<app_server::ResumePendingTurnState> resume_pending_state(std::string_view thread_id) const;

  // ---- Turn timing -----------------------------------------------------------
  void start_codex_turn_timing(std::string_view thread_id, std::uint64_t request_started_at_ms);
  void record_codex_turn_start_response(std::string_view thread_id, std::uint64_t received_at_ms);
  void enrich_codex_turn_timing(nlohmann::json& message, std::uint64_t received_at_ms);
  // The same update; the timing object comes back as JSON text instead of
  // being put into the message (none when the message gets none).
  std::optional<std::string> codex_turn_timing_json(const nlohmann::json& message, std::uint64_t received_at_ms);

  // ---- Collaboration modes and plan turns ------------------------------------
  codex::ThreadModeState& thread_mode_state() { return thread_mode_state_; }
  std::optional<std::string> get_thread_effective_mode(std::string_view thread_id) const;
  std::optional<std::string> inherit_thread_effective_mode(std::string_view source_thread_id,
                                                           std::string_view target_thread_id);
  void clear_thread_effective_mode(std::string_view thread_id);
  std::optional<PlanTurnState> plan_turn_state(std::string_view thread_id) const;
  // Takes out a synthetic question's id; answers its thread when it was one.
  std::optional<std::string> take_synthetic_user_input_request(const std::string& request_id);

  std::optional<nlohmann::json> intercept_request_user_input_if_needed(const nlohmann::json& message);
  std::optional<nlohmann::json> intercept_plan_repo_mutation_if_needed(const nlohmann::json& message);
  void track_plan_turn_state(const nlohmann::json& message);
  std::optional<nlohmann::json> maybe_emit_plan_blocker_user_input(const nlohmann::json& message);
  std::optional<nlohmann::json> maybe_emit_plan_apply_user_input(const nlohmann::json& message);
  bool should_suppress_after_synthetic_plan_block(const nlohmann::json& message);
  void clear_terminal_plan_turn_state(const std::optional<std::string>& thread_id,
                                      const std::optional<std::string>& method);

  // ---- Automatic compaction --------------------------------------------------
  // The per-thread decision under the table's lock.
  bool evaluate_auto_compaction(const std::string& thread_id, std::string_view method, std::optional<double> usage,
                                std::uint64_t now_ms);
  void clear_compaction_in_flight(const std::string& thread_id);

 private:
  std::string next_synthetic_request_id(std::string_view prefix);
  std::optional<PlanTurnState> read_plan_turn(const std::string& thread_id) const;
  template <class F>
  void update_plan_turn(const std::string& thread_id, F&& fn);


  types::WorkspaceEntry entry_;
  std::string runtime_key_;
  mutable std::mutex child_mutex_;
  std::unique_ptr<process::Child> child_;
  std::string wrapper_kind_;
  std::string resolved_bin_;
  std::optional<std::uint32_t> process_id_;
  std::uint64_t started_at_ms_ = 0;

  mutable std::mutex runtime_manager_mutex_;
  std::shared_ptr<AppServerRuntimePool> runtime_manager_;
  mutable std::mutex shutdown_source_mutex_;
  std::optional<RuntimeShutdownSource> shutdown_source_;

  double auto_compaction_threshold_percent_ = 92.0;
  bool auto_compaction_enabled_ = true;

  std::atomic<std::uint64_t> next_request_id_{1};
  std::atomic<std::uint64_t> next_synthetic_request_id_{1};

  mutable std::mutex pending_mutex_;
  std::map<std::uint64_t, core::OneShot<nlohmann::json>::Sender> pending_requests_;
  mutable std::mutex timed_out_mutex_;
  std::map<std::uint64_t, app_server::TimedOutRequest> timed_out_requests_;
  mutable std::mutex background_mutex_;
  std::map<std::string, BackgroundChannel, std::less<>> background_thread_callbacks_;
  std::atomic<std::size_t> background_count_{0};  // size of the table above
  std::atomic<std::size_t> resume_count_{0};      // size of resume_pending_turns_
  codex::ThreadModeState thread_mode_state_;
  mutable std::mutex compaction_mutex_;
  std::map<std::string, AutoCompactionThreadState, std::less<>> auto_compaction_threads_;
  mutable std::mutex plan_turn_mutex_;
  std::map<std::string, PlanTurnState, std::less<>> plan_turn_states_;
  mutable std::mutex synthetic_mutex_;
  std::map<std::string, std::string, std::less<>> synthetic_user_input_requests_;
  mutable std::mutex resume_mutex_;
  std::map<std::string, app_server::ResumePendingTurnState, std::less<>> resume_pending_turns_;
  // The armed watches' tasks by token; each lets go of its own when it runs.
  std::mutex resume_watch_mutex_;
  std::map<std::string, core::ScheduledTask> resume_watches_;
  struct TimedTurn {
    app_server::CodexTurnTimingState state;
    std::optional<app_server::TurnTimingText> text;  // none after a change of the state
  };
  mutable std::mutex timing_mutex_;
  std::map<std::string, TimedTurn, std::less<>> turn_timing_;
  mutable std::mutex active_turns_mutex_;
  std::map<std::string, std::string> active_turns_;
  core::Latch runtime_end_reported_;
  // Last, so it is the first to go: the tasks end before the members they use.
  core::TaskGroup runtime_tasks_;
};

}  // namespace tolvex::backend::app_server
