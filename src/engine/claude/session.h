#pragma once
// The Claude Code engine of one workspace. Every turn (and every approval or
// question resume) runs one `claude` child in print mode: the user message
// goes to its stdin as one stream-JSON line, each stdout line becomes engine
// events on the session's broadcast channel (and on its engine's), and the
// turn ends with the assistant text or an error.
//
//   auto session = ClaudeSession::create("ws-1", "/path/to/ws", config);
//   auto events = session->subscribe();
//   auto text = session->send_message_with_auto_compact_retry(params, "turn-1");
//
// Calls block the calling thread for the length of the turn; any number of
// threads may use one session. Its maps are each behind their own mutex, held
// for one operation and never across a wait.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/child_table.h"
#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"
#include "core/sync.h"
#include "engine/claude/local_apply.h"
#include "engine/claude/stream_helpers.h"
#include "engine/cli_engine.h"
#include "engine/engine_types.h"
#include "engine/events.h"

namespace tolvex::engine::claude {

// Limits of a turn and its helpers, by name so tests can shorten them.
inline constexpr core::NamedTimeout kStartupNoEventTimeout{"claude.startup_no_event", std::chrono::seconds(90)};
inline constexpr core::NamedTimeout kStreamStallTimeout{"claude.stream_stall", std::chrono::seconds(600)};
inline constexpr core::NamedTimeout kApprovalWaitTimeout{"claude.approval_wait", std::chrono::seconds(300)};
inline constexpr core::NamedTimeout kQuestionWaitTimeout{"claude.question_wait", std::chrono::seconds(300)};
inline constexpr core::NamedTimeout kStderrWaitTimeout{"claude.stderr_wait", std::chrono::seconds(2)};
// How long a CLI that stopped reading its message may take to exit, so its
// exit status and stderr tell why.
inline constexpr core::NamedTimeout kRefusedInputExitWait{"claude.refused_input_exit", std::chrono::seconds(2)};
inline constexpr core::NamedTimeout kTerminateGrace{"claude.terminate_grace", std::chrono::milliseconds(150)};
inline constexpr core::NamedTimeout kPrewarmMaxAge{"claude.prewarm_max_age", std::chrono::seconds(1200)};
inline constexpr core::NamedTimeout kContextProbeTimeout{"claude.context_probe", std::chrono::seconds(30)};
inline constexpr core::NamedTimeout kContextProbeCooldown{"claude.context_probe_cooldown", std::chrono::seconds(120)};
inline constexpr core::NamedTimeout kProactiveCompactInterval{"claude.proactive_compact_interval",
                                                              std::chrono::seconds(600)};
inline constexpr std::uint64_t kProactiveCompactGrowthTokens = 25000;

using ClaudeTurnEvent = TurnEvent;

struct PrewarmKey {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::string_view permission_class;
  bool disable_thinking = false;
  std::optional<std::string> add_dir;
  std::optional<std::string> resume_session_id;
  bool include_hook_events = false;
  bool operator==(const PrewarmKey&) const = default;
  std::string debug() const;
};

using ClaudeAskUserQuestionResumeDiagnostic = QuestionResumeDiagnostic;

// The `claude` children this engine spawned, by identity, so that the reaper
// never signals a process it did not start (or one whose pid was reused).
class SpawnedChildren {
 public:
  void record(pid_t pid);
  void record_identity(process::ProcessIdentity identity);
  std::optional<process::ProcessIdentity> find(pid_t pid) const;
  // Forgets the processes that are gone.
  void prune();
  std::size_t size() const;

 private:
  core::Synchronized<std::map<pid_t, process::ProcessIdentity>> children_;
};

std::uint64_t unix_timestamp_ms();
// "ask-" and 16 hex digits of SipHash-1-3 over the tool-use id and 0xFF.
std::string ask_user_question_request_id(std::string_view tool_use_id);
// A request id as a key: a trimmed non-blank string, or an integer's decimal text.
std::optional<std::string> normalize_request_id_key(const nlohmann::json& id);

class TurnRun;

class ClaudeSession final : public EngineSession, public std::enable_shared_from_this<ClaudeSession> {
 public:
  // `engine_events`, when given, also receives every event (its engine's broadcast).
  static std::shared_ptr<ClaudeSession> create(std::string workspace_id, std::filesystem::path workspace_path,
                                               std::optional<EngineConfig> config = std::nullopt,
                                               std::shared_ptr<SpawnedChildren> spawned = nullptr,
                                               std::shared_ptr<core::Broadcast<TurnEvent>> engine_events = nullptr);
  ~ClaudeSession() override;
  ClaudeSession(const ClaudeSession&) = delete;
  ClaudeSession& operator=(const ClaudeSession&) = delete;

  const std::string& workspace_id() const override { return workspace_id_; }
  const std::filesystem::path& workspace_path() const { return workspace_path_; }

  core::Broadcast<ClaudeTurnEvent>::Receiver subscribe() override { return events_.subscribe(); }
  void emit(const std::string& turn_id, EngineEvent event, std::optional<StreamTiming> timing = std::nullopt);

  std::optional<std::string> get_session_id() const { return session_id_.get(); }
  void set_session_id(std::optional<std::string> id) { session_id_.set(std::move(id)); }
  std::vector<pid_t> active_process_ids();
  // The pids of every child the session holds: running turns and the warm child.
  std::vector<pid_t> known_child_pids();
  void register_turn_thread_id(const std::string& turn_id, std::string_view thread_id);
  void mark_disposed();
  bool disposed() const { return disposed_.load(); }

  std::string resolve_cli_binary() const;
  std::pair<std::string, std::string> cli_binary_diagnostics() const;
  static bool should_use_stream_json_input(const SendMessageParams& params);
  Result<std::optional<std::string>> normalized_fork_session_id(const SendMessageParams& params) const;
  PrewarmKey prewarm_key(const SendMessageParams& params, bool include_hook_events) const;
  process::SpawnOptions build_command(const SendMessageParams& params, bool stream_json_input,
                                      bool include_hook_events) const;

  // ---- turns ----
  Result<std::string> send_message(const SendMessageParams& params, const std::string& turn_id);
  Result<std::string> send_message_with_auto_compact_retry(const SendMessageParams& params, const std::string& turn_id);
  // The turn with its compaction retry.
  Result<std::string> send(const SendMessageParams& params, const std::string& turn_id) override {
    return send_message_with_auto_compact_retry(params, turn_id);
  }
  static bool is_unknown_include_hook_events_error(std::string_view message);

  // ---- conversion (one stdout value of a turn into at most one event) ----
  std::optional<EngineEvent> convert_event(const std::string& turn_id, const nlohmann::json& value);
  std::string compute_text_delta(const std::string& turn_id, const std::string& full);
  void track_emitted_text_delta(const std::string& turn_id, std::string_view delta);
  void reset_emitted_text(const std::string& turn_id);

  // ---- approvals and questions ----
  bool has_pending_approval_request(const nlohmann::json& request_id);
  bool has_pending_approval_request_for_turn(const std::string& turn_id);
  Status respond_to_approval_request(const nlohmann::json& request_id, const nlohmann::json& result);
  bool has_pending_user_input(const nlohmann::json& request_id);
  Status respond_to_user_input(const nlohmann::json& request_id, const nlohmann::json& result);
  void set_ask_user_question_resume_diagnostic_sink(QuestionDiagnosticSink sink);
  static std::optional<std::string> format_synthetic_approval_completion_text(
      const std::vector<SyntheticApprovalSummaryEntry>& entries);
  static std::string format_synthetic_approval_resume_message(const std::vector<SyntheticApprovalSummaryEntry>& entries);

  // ---- pre-warm, interrupt, termination ----
  Result<std::optional<std::string>> prewarm(const SendMessageParams& params);
  // The session id of a parked child warmed for a new conversation, which a
  // new conversation may take as its own. A parked child that exited or is
  // too old is stopped and dropped here; one warmed for a resume gives none.
  std::optional<std::string> reusable_prewarmed_session_id();
  std::unique_ptr<process::Child> take_matching_prewarmed(const SendMessageParams& params, bool stream_json_input,
                                                          bool include_hook_events);
  Status interrupt() override;
  // Disposed, then interrupted: a child still starting is ended as it registers.
  void close() override;
  Status interrupt_turn(const std::string& turn_id) override;
  Status terminate_child_process(const std::string& turn_id, std::unique_ptr<process::Child> child);
  // Runs on the starting thread with each child's command just before it is
  // started (tests hold a start here to press Stop within it).
  void set_before_spawn(std::function<void(const process::SpawnOptions&)> hook) { before_spawn_.set(std::move(hook)); }
  void forget_deleted_session(const std::string& session_id);

  // ---- compaction and context usage ----
  std::optional<std::uint64_t> context_used_tokens() const { return context_used_tokens_.get(); }
  void record_context_used_tokens(std::int64_t count);
  std::optional<ContextCommandUsageSnapshot> fetch_context_command_usage_snapshot(const std::string& session_id);

  void clear_pending_user_inputs_for_turn(const std::string& turn_id);
  void clear_turn_ephemeral_state(const std::string& turn_id);
  // Entries of every per-turn map and tool cache (tests: empty between turns).
  std::size_t per_turn_entry_count();

 private:
  ClaudeSession(std::string workspace_id, std::filesystem::path workspace_path, std::optional<EngineConfig> config,
                std::shared_ptr<SpawnedChildren> spawned, std::shared_ptr<core::Broadcast<TurnEvent>> engine_events);

  struct PendingTool {
    std::string turn_id;
    std::string tool_id;
    std::string tool_name;
    std::optional<std::string> signature;
  };
  struct Prewarmed {
    std::unique_ptr<process::Child> child;
    std::string session_id;
    PrewarmKey key;
    core::SteadyClock::time_point spawned_at;
    // The resumed session's transcript as the child found it (size and
    // change time; empty when it resumes nothing).
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> transcript;
  };
  friend class TurnRun;
  class StderrReader;
  using ResumeOutcome = Result<std::optional<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>>>;

  Result<std::string> send_message_attempt(const SendMessageParams& params, const std::string& turn_id,
                                           bool include_hook_events);
  Result<std::unique_ptr<process::Child>> spawn_child(const process::SpawnOptions& options);
  Result<std::string> fail_and_clear(const std::string& turn_id, std::string message);
  std::unique_ptr<process::Child> take_child(const std::string& turn_id) { return children_.take(turn_id); }
  void kill_quietly(std::unique_ptr<process::Child> child);

  // conversion parts
  void usage_step(const std::string& turn_id, const nlohmann::json& value);
  std::optional<EngineEvent> convert_stream_event(const std::string& turn_id, const nlohmann::json& value);
  std::optional<EngineEvent> tool_use_block(const std::string& turn_id, const nlohmann::json& block,
                                            std::optional<std::int64_t> index, bool allow_question);
  std::optional<EngineEvent> direct_tool_result(const std::string& turn_id, const nlohmann::json& block,
                                                std::optional<std::int64_t> index, const nlohmann::json& line,
                                                bool missing_source_completes);
  std::optional<EngineEvent> complete_tool(const std::string& turn_id, const std::string& tool_id,
                                           std::optional<std::int64_t> index, bool is_error,
                                           std::optional<std::string> output);

  // tool caches
  void cache_tool_name(const std::string& tool_id, const std::string& name);
  std::optional<std::string> peek_tool_name(const std::string& tool_id);
  std::optional<nlohmann::json> append_tool_input(const std::string& tool_id, std::string_view chunk);
  void clear_tool_input(const std::string& tool_id);
  std::optional<nlohmann::json> peek_tool_input_value(const std::string& tool_id);
  void cache_tool_block_index(const std::string& turn_id, std::int64_t index, const std::string& tool_id);
  std::optional<std::string> tool_id_for_block_index(const std::string& turn_id, std::optional<std::int64_t> index);
  void clear_tool_block_tracking(const std::string& turn_id, const std::string& tool_id,
                                 std::optional<std::int64_t> index);
  void register_pending_tool(const std::string& turn_id, const std::string& tool_id, const std::string& name,
                             const std::optional<nlohmann::json>& input);
  void clear_pending_tool(const std::string& tool_id);
  std::optional<std::string> resolve_tool_result_id(const std::string& turn_id, const nlohmann::json& block,
                                                    std::optional<std::int64_t> index);
  std::optional<EngineEvent> build_tool_completed(const std::string& tool_id, std::optional<std::string> output,
                                                  std::optional<std::string> error);
  void emit_tool_completion(const std::string& turn_id, const std::string& tool_id, std::optional<std::string> output,
                            std::optional<std::string> error);

  // permission blocks
  std::optional<EngineEvent> maybe_handle_claude_permission_block(const std::string& turn_id,
                                                                  const std::string& tool_id, const std::string& text);
  // A refusal in a failed run registers no approval: nothing could answer it.
  std::optional<EngineEvent> build_mode_blocked_signal_from_error(const std::string& turn_id, const std::string& text,
                                                                  bool from_failed_run = false);
  EngineEvent approval_request_event(const std::string& tool_id, const std::string& tool_name,
                                     const std::optional<nlohmann::json>& input);

  // waits and resumes
  ResumeOutcome handle_file_approval_resume(const std::string& turn_id, const SendMessageParams& params,
                                            const std::optional<std::string>& session_id, bool include_hook_events);
  ResumeOutcome handle_ask_user_question_resume(const std::string& turn_id, const SendMessageParams& params,
                                                const std::optional<std::string>& session_id,
                                                bool include_hook_events);
  Result<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>> spawn_resume(
      const std::string& turn_id, const SendMessageParams& resume_params, bool include_hook_events,
      std::string_view what);
  std::optional<EngineEvent> convert_ask_user_question_to_request(const std::string& tool_id,
                                                                  const nlohmann::json& input,
                                                                  const std::string& turn_id);
  void emit_question_diagnostic(const std::string& turn_id, std::optional<std::string> request_id, bool success,
                                std::optional<std::string> error);
  void emit_pending_ask_user_question_resume_failure(const std::string& turn_id, const std::string& message);
  // The request id of a resumed question not yet reported, when there is one.
  std::optional<std::optional<std::string>> take_pending_question_diagnostic(const std::string& turn_id);
  std::shared_ptr<core::WakeSignal> approval_notify(const std::string& turn_id);
  // Approvals of the turn still open, or answered with a resume not yet run.
  bool approval_outstanding(const std::string& turn_id);
  std::shared_ptr<core::WakeSignal> user_input_notify(const std::string& turn_id);

  // compaction
  void cancel_proactive_compact_if_running();
  void maybe_proactive_compact(const SendMessageParams& params, const std::string& turn_id);
  void emit_compaction_signal(const std::string& turn_id, std::string_view phase,
                              std::optional<nlohmann::json> extra = std::nullopt);
  bool reserve_context_command_probe(const std::string& session_id);
  void run_context_probe_after_turn(const std::string& turn_id);

  bool transcript_missing(const std::string& session_id) const;
  std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> transcript_stamp(
      const std::optional<std::string>& session_id) const;

  const std::string workspace_id_;
  const std::filesystem::path workspace_path_;
  const std::optional<std::string> bin_path_;
  const std::optional<std::string> home_dir_;
  const std::optional<std::string> custom_args_;
  std::shared_ptr<SpawnedChildren> spawned_;

  core::Synchronized<std::optional<std::string>, std::shared_mutex> session_id_;
  core::Broadcast<ClaudeTurnEvent> events_{1024};
  const std::shared_ptr<core::Broadcast<TurnEvent>> engine_events_;
  // The running turns' children (and their resumes' and compactions'), by
  // turn id, and the turns whose child an interrupt took: a mark is read and
  // cleared at the turn's end, cleared when a turn with that id starts.
  process::ChildTable children_;

  core::Synchronized<std::map<std::string, std::string>> tool_names_;
  core::Synchronized<std::map<std::string, std::string>> tool_inputs_;
  core::Synchronized<std::map<std::string, nlohmann::json>> tool_input_values_;
  core::Synchronized<std::map<std::pair<std::string, std::int64_t>, std::string>> tool_block_ids_;
  core::Synchronized<std::vector<PendingTool>> pending_tools_;
  core::Synchronized<std::map<std::string, std::string>> emitted_text_by_turn_;
  core::Synchronized<std::map<std::string, core::SteadyClock::time_point>> context_probe_reservations_;
  core::Synchronized<std::optional<std::uint64_t>> context_used_tokens_;
  core::Synchronized<std::optional<core::SteadyClock::time_point>> last_proactive_compact_at_;
  std::mutex compaction_lock_;
  core::Synchronized<std::optional<std::uint64_t>> last_proactive_compact_tokens_;
  core::Synchronized<std::optional<std::string>> proactive_compact_turn_id_;
  core::Synchronized<std::map<std::string, std::string>> pending_user_inputs_;
  core::Synchronized<std::map<std::string, std::string>> pending_approval_requests_;
  // Per turn, the answered approvals still being applied: the turn's reader
  // counts them as outstanding until their resume message is stored. Taken
  // only inside pending_approval_requests_'s lock, never the other way round.
  core::Synchronized<std::map<std::string, int>> resolving_approvals_;
  core::Synchronized<std::map<std::string, std::vector<SyntheticApprovalSummaryEntry>>> synthetic_approval_entries_;
  core::Synchronized<std::map<std::string, std::shared_ptr<core::WakeSignal>>> approval_notifies_;
  core::Synchronized<std::map<std::string, std::string>> approval_resume_messages_;
  core::Synchronized<std::map<std::string, std::shared_ptr<core::WakeSignal>>> user_input_notifies_;
  core::Synchronized<std::map<std::string, std::string>> user_input_answers_;
  core::Synchronized<std::map<std::string, std::string>> user_input_request_by_turn_;
  core::Synchronized<std::map<std::string, std::string>> turn_thread_ids_;
  core::Synchronized<std::map<std::string, std::optional<std::string>>> pending_question_diagnostics_;
  core::Synchronized<QuestionDiagnosticSink> question_diagnostic_sink_;
  std::mutex prewarm_mutex_;
  std::optional<Prewarmed> prewarmed_;
  std::atomic<bool> disposed_{false};
  std::atomic<bool> proactive_compact_cancel_requested_{false};
  core::Synchronized<std::function<void(const process::SpawnOptions&)>> before_spawn_;
};

}  // namespace tolvex::engine::claude
