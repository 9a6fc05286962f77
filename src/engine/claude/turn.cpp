// One Claude turn: spawn (or take the warm child), write the message, read
// stdout line by line into events, hand over to the approval and question
// waits, and decide the outcome.

#include <signal.h>

#include <thread>

#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude/message_content.h"
#include "engine/claude/session.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace ev = engine::events;
using Sample = core::Synchronized<std::string>;

namespace {

constexpr std::size_t kSampleCap = 800;

void push_sample(Sample& sample, std::string_view text) {
  sample.with([&](std::string& s) {
    if (s.size() >= kSampleCap) return;
    std::size_t room = kSampleCap - s.size();
    if (text.size() <= room) {
      s.append(text);
      return;
    }
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    s.append(text.substr(0, n));
  });
}

std::string process_exit_text(const process::ExitStatus& status) {
  if (status.signal) {
    const char* name = ::sigabbrev_np(status.signal);
    return fmt::format("signal: {} (SIG{})", status.signal, name ? name : "UNKNOWN");
  }
  return fmt::format("exit status: {}", status.code);
}

}  // namespace

// Reads a child's stderr on a thread of its own, lossily, into a text and
// the attempt's diagnostic sample; stops at end of stream or when asked.
class ClaudeSession::StderrReader {
 public:
  StderrReader(core::UniqueFd fd, std::shared_ptr<Sample> sample)
      : sample_(std::move(sample)), thread_([this, fd = std::move(fd)]() mutable { run(std::move(fd)); }) {}
  ~StderrReader() { stop(); }

  // True when the stream ended before the deadline.
  bool wait(core::Deadline deadline) { return done_.wait(deadline); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void run(core::UniqueFd fd) {
    process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
    while (!stop_.load()) {
      auto line = reader.next_line(core::Deadline::after(std::chrono::milliseconds(100)));
      if (!line) {
        if (line.error() == process::LineEnd::Timeout) continue;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        text_ += *line;
        text_ += '\n';
      }
      if (sample_) {
        push_sample(*sample_, *line);
        push_sample(*sample_, "\n");
      }
    }
    done_.notify();
  }

  std::shared_ptr<Sample> sample_;
  std::atomic<bool> stop_{false};
  core::Latch done_;
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

bool ClaudeSession::is_unknown_include_hook_events_error(std::string_view message) {
  auto l = core::ascii_lower(message);
  if (l.find("include-hook-events") == std::string::npos) return false;
  for (auto w : {"unknown", "unrecognized", "unexpected", "invalid option", "not supported"})
    if (l.find(w) != std::string::npos) return true;
  return false;
}

Result<std::string> ClaudeSession::send_message(const SendMessageParams& params, const std::string& turn_id) {
  auto first = send_message_attempt(params, turn_id, true);
  if (!first && is_unknown_include_hook_events_error(first.error())) {
    log::warn("[claude] --include-hook-events unsupported, retrying without hook events: {}", first.error());
    return send_message_attempt(params, turn_id, false);
  }
  return first;
}

Result<std::string> ClaudeSession::fail_and_clear(const std::string& turn_id, std::string message) {
  emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::nullopt}));
  clear_turn_ephemeral_state(turn_id);
  return Err(std::move(message));
}

Result<std::string> ClaudeSession::send_message_attempt(const SendMessageParams& params, const std::string& turn_id,
                                                        bool include_hook_events) {
  // A stop meant for an earlier turn with this id does not stop this one.
  interrupted_turns_.with([&](auto& s) { s.erase(turn_id); });
  if (disposed_.load()) return fail_and_clear(turn_id, "Claude session disposed; refusing to start new process");
  reset_emitted_text(turn_id);
  auto fork = normalized_fork_session_id(params);
  if (!fork) return fail_and_clear(turn_id, fork.error());
  if (params.session_id && !is_safe_session_id(*params.session_id))
    return fail_and_clear(turn_id, "invalid sessionId for Claude session");
  if (params.model && params.model->starts_with("-")) return fail_and_clear(turn_id, "invalid model for Claude session");

  bool stream_json = should_use_stream_json_input(params);
  StreamTiming milestones;
  milestones.process_spawn_started_at_ms = unix_timestamp_ms();
  auto child = take_matching_prewarmed(params, stream_json, include_hook_events);
  if (child) {
    log::info("[claude] using pre-warmed CLI process for turn {}", turn_id);
  } else {
    auto spawned = spawn_child(build_command(params, stream_json, include_hook_events));
    if (!spawned) return fail_and_clear(turn_id, "Failed to spawn claude: " + spawned.error());
    child = std::move(*spawned);
  }
  milestones.process_spawned_at_ms = unix_timestamp_ms();

  auto setup_failed = [&](std::string message) -> Result<std::string> {
    if (auto t = terminate_child_process(turn_id, std::move(child)); !t)
      log::debug("[claude] failed to terminate setup-failed child process (turn={}): {}", turn_id, t.error());
    clear_turn_ephemeral_state(turn_id);
    return Err(std::move(message));
  };
  if (stream_json) {
    milestones.stdin_write_started_at_ms = unix_timestamp_ms();
    auto content = build_message_content(params, workspace_path_);
    if (!content) return setup_failed("Failed to build message: " + content.error());
    std::string line = types::write_json(*content, types::JsonForm::Answer);
    std::optional<std::string> write_failure;
    if (auto w = child->write_stdin(line); !w)
      write_failure = "Failed to write to stdin: " + w.error();
    else if (auto n = child->write_stdin("\n"); !n)
      write_failure = "Failed to write newline: " + n.error();
    // A CLI that exits before it reads its message (an older one refusing an
    // option) is reported below by its exit status and stderr, which the
    // option retry reads; a child that lives on without reading fails here.
    if (write_failure && !child->wait(core::Deadline::after(kRefusedInputExitWait.get())))
      return setup_failed(*write_failure);
  }
  child->close_stdin();
  milestones.stdin_closed_at_ms = unix_timestamp_ms();
  auto out_fd = child->take_stdout();
  if (!out_fd) return setup_failed("Failed to capture stdout");
  auto err_fd = child->take_stderr();
  if (!err_fd) return setup_failed("Failed to capture stderr");

  {
    std::unique_lock lock(active_mutex_);
    if (!disposed_.load()) {
      active_processes_[turn_id] = std::move(child);
    }
  }
  if (child) {
    (void)terminate_child_process(turn_id, std::move(child));
    return fail_and_clear(turn_id, "Claude session disposed during startup; terminated pending child process");
  }

  emit(turn_id, EngineEvent(ev::SessionStarted{workspace_id_, "pending", turn_id, EngineType::Claude}));
  milestones.turn_started_at_ms = unix_timestamp_ms();
  emit(turn_id, EngineEvent(ev::TurnStarted{workspace_id_, turn_id}));

  auto reader = std::make_unique<process::LineReader>(std::move(out_fd));
  auto sample = std::make_shared<Sample>();
  std::vector<std::shared_ptr<StderrReader>> drained;
  auto stderr_reader = std::make_shared<StderrReader>(std::move(err_fd), sample);
  auto startup_deadline = core::Deadline::after(kStartupNoEventTimeout.get());

  bool valid_event = false, tool_in_flight = false, streamed_text = false, error_event = false, model_switched = false,
       session_applied = false, read_error = false;
  std::string turn_text, output_text;
  std::optional<std::string> learned_session_id, runtime_error, result_error_text;
  std::string buffered;
  std::uint64_t buffered_line_time = 0;

  auto timing_for = [&](std::uint64_t line_time) {
    StreamTiming t = milestones;
    t.stdout_received_at_ms = line_time;
    t.session_emitted_at_ms = unix_timestamp_ms();
    return t;
  };
  auto flush = [&] {
    if (buffered.empty()) return;
    emit(turn_id, EngineEvent(ev::TextDelta{workspace_id_, std::move(buffered)}), timing_for(buffered_line_time));
    buffered.clear();
  };
  // Stops the child, the stderr readers and reports; the stall leaves the
  // turn's per-turn state, every other ending clears it.
  auto stop_stderr = [&] {
    if (!stderr_reader->wait(core::Deadline::after(kStderrWaitTimeout.get()))) stderr_reader->stop();
    stderr_reader->stop();
    for (auto& d : drained) d->stop();
  };
  auto stream_failure = [&](std::string_view code) -> Result<std::string> {
    if (auto c = take_child(turn_id)) {
      if (auto t = terminate_child_process(turn_id, std::move(c)); !t)
        log::warn("[claude] failed to terminate {} child for turn={}: {}",
                  code == "claude_stream_stalled" ? "stalled" : "stream-timeout", turn_id, t.error());
    }
    stop_stderr();
    std::string message;
    if (code == "claude_stream_stalled") {
      message = fmt::format(
          "No output from the model for {}s — the turn looks stalled and was stopped. Retry the message; if the "
          "conversation is very long, run /compact first to shrink it.",
          std::chrono::duration_cast<std::chrono::seconds>(kStreamStallTimeout.get()).count());
    } else {
      auto s = std::string(core::trim(sample->get()));
      message = fmt::format("Claude stream-json startup timed out after {}s without a valid stream event",
                            std::chrono::duration_cast<std::chrono::seconds>(kStartupNoEventTimeout.get()).count());
      message += s.empty() ? ". No stdout/stderr diagnostics were observed." : ". Diagnostic sample:\n" + s;
    }
    emit_pending_ask_user_question_resume_failure(turn_id, message);
    emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::string(code)}));
    // A stalled turn is over too: nothing of it may linger.
    clear_turn_ephemeral_state(turn_id);
    return Err(message);
  };
  auto wait_failed = [&](std::string message) -> Result<std::string> {
    stderr_reader->stop();
    for (auto& d : drained) d->stop();
    if (auto c = take_child(turn_id)) (void)terminate_child_process(turn_id, std::move(c));
    return fail_and_clear(turn_id, std::move(message));
  };

  // Reading goes on with a resumed child's output as the same turn.
  auto switch_to = [&](auto resumed) {
    drained.push_back(std::move(stderr_reader));
    reader = std::move(resumed.first);
    stderr_reader = std::move(resumed.second);
    session_applied = false;
  };

  for (;;) {
    flush();
    core::Deadline bound = core::Deadline::infinity();
    if (!valid_event) bound = startup_deadline;
    else if (!tool_in_flight) bound = core::Deadline::after(kStreamStallTimeout.get());
    auto next = reader->next_line(bound);
    if (!next) {
      if (next.error() == process::LineEnd::Timeout) {
        if (!valid_event) return stream_failure("claude_stream_no_event_timeout");
        return stream_failure("claude_stream_stalled");
      }
      if (next.error() == process::LineEnd::Error && !runtime_error) {
        runtime_error = "Failed to read Claude stream output: " + std::string(std::strerror(errno));
        read_error = true;
      }
      // A run that ended right after a refusal still owes the user the approval.
      if (next.error() == process::LineEnd::Eof && approval_outstanding(turn_id)) {
        flush();
        auto resumed = handle_file_approval_resume(turn_id, params, learned_session_id, include_hook_events);
        if (!resumed) return wait_failed(resumed.error());
        if (*resumed) {
          switch_to(std::move(**resumed));
          continue;
        }
      }
      break;
    }
    const std::string& raw = *next;
    if (!unicode::is_valid_utf8(raw)) {
      if (!runtime_error) runtime_error = "Failed to read Claude stream output: stream did not contain valid UTF-8";
      read_error = true;
      break;
    }
    if (raw.find("\"tool_result\"") != std::string::npos || raw.find("\"type\":\"user\"") != std::string::npos ||
        raw.find("\"type\":\"result\"") != std::string::npos)
      tool_in_flight = false;
    else if (raw.find("\"tool_use\"") != std::string::npos)
      tool_in_flight = true;
    std::string_view trimmed = core::trim(raw);
    if (trimmed.empty()) continue;
    std::uint64_t line_time = unix_timestamp_ms();
    if (!milestones.first_stdout_line_at_ms) milestones.first_stdout_line_at_ms = line_time;
    std::string_view body = trimmed;
    if (body.starts_with("data:")) body = core::trim(body.substr(5));
    auto parsed = (body.starts_with('{') || body.starts_with('[')) ? types::parse_json_text(body)
                                                                     : Result<json>(std::unexpected(std::string()));
    if (!parsed) {
      if (is_claude_stream_control_line(trimmed)) continue;
      output_text += std::string(trimmed) + "\n";
      push_sample(*sample, std::string(trimmed) + "\n");
      if (!runtime_error && looks_like_claude_runtime_error(trimmed)) runtime_error = std::string(trimmed);
      continue;
    }
    const json& value = *parsed;
    if (is_valid_claude_stream_event(value)) {
      if (!milestones.first_valid_stream_event_at_ms) milestones.first_valid_stream_event_at_ms = line_time;
      valid_event = true;
      if (auto pending = take_pending_question_diagnostic(turn_id))
        emit_question_diagnostic(turn_id, *pending, true, std::nullopt);
      if (!model_switched && params.model && params.model->starts_with("claude-")) {
        if (auto served = served_model_from_event(value)) {
          auto lower_served = core::ascii_lower(*served);
          if (lower_served.find("haiku") == std::string::npos && lower_served != core::ascii_lower(*params.model)) {
            model_switched = true;
            flush();
            emit(turn_id, EngineEvent(ev::ModelSwitched{workspace_id_, *params.model, *served}));
          }
        }
      }
    } else if (!valid_event) {
      push_sample(*sample, std::string(trimmed) + "\n");
    }
    auto type = member(value, "type");
    bool is_result = type && type->is_string() && type->get_ref<const std::string&>() == "result";
    if (is_result) {
      // The CLI reports some failures (an over-long prompt) only here.
      if (auto* e = member(value, "is_error"); e && e->is_boolean() && e->get<bool>()) {
        if (auto* r = member(value, "result"); r && r->is_string() && !core::trim(r->get_ref<const std::string&>()).empty())
          result_error_text = std::string(core::trim(r->get_ref<const std::string&>()));
      }
      if (!streamed_text) {
        if (auto text = extract_result_text(value); text && !core::trim(*text).empty()) {
          streamed_text = true;
          if (!milestones.first_text_delta_at_ms) milestones.first_text_delta_at_ms = line_time;
          turn_text += *text;
          if (buffered.empty()) buffered_line_time = line_time;
          buffered += *text;
        }
      }
    }
    if (!session_applied) {
      const json* sid = member(value, "session_id");
      if (!sid) sid = member(value, "sessionId");
      if (sid && sid->is_string()) {
        const auto& id = sid->get_ref<const std::string&>();
        // An id that could pass for an option never reaches a command line.
        if (!id.empty() && id != "pending" && is_safe_session_id(id)) {
          learned_session_id = id;
          set_session_id(id);
          session_applied = true;
          flush();
          emit(turn_id, EngineEvent(ev::SessionStarted{workspace_id_, id, turn_id, EngineType::Claude}));
        }
      }
    }
    auto event = convert_event(turn_id, value);
    if (!event) continue;
    if (auto* err = event->get_if<ev::TurnError>()) {
      if (!runtime_error) runtime_error = err->error;
      if (is_prompt_too_long_error(err->error)) {
        flush();
        continue;
      }
      error_event = true;
    } else if (auto* delta = event->get_if<ev::TextDelta>()) {
      turn_text += delta->text;
      streamed_text = true;
      if (!milestones.first_text_delta_at_ms) milestones.first_text_delta_at_ms = line_time;
      if (!delta->text.empty()) {
        if (buffered.empty()) buffered_line_time = line_time;
        buffered += delta->text;
      }
      continue;
    }
    flush();
    bool is_question = event->is<ev::RequestUserInput>();
    // The CLI repeats its session id on every system line; those lines carry
    // no progress, and waiting there would cut off refusals still to come.
    bool progress = !event->is<ev::SessionStarted>();
    emit(turn_id, std::move(*event), timing_for(line_time));

    if (progress && approval_outstanding(turn_id)) {
      auto resumed = handle_file_approval_resume(turn_id, params, learned_session_id, include_hook_events);
      if (!resumed) return wait_failed(resumed.error());
      if (*resumed) {
        switch_to(std::move(**resumed));
        continue;
      }
    }
    if (is_question) {
      auto resumed = handle_ask_user_question_resume(turn_id, params, learned_session_id, include_hook_events);
      if (!resumed) return wait_failed(resumed.error());
      if (*resumed) switch_to(std::move(**resumed));
    }
  }

  // ---- end of stream ----
  flush();
  std::optional<process::ExitStatus> status;
  if (auto c = take_child(turn_id)) {
    // A child whose output can no longer be read would keep running unseen.
    if (read_error) (void)process::terminate_tree(*c, kTerminateGrace.get());
    status = c->wait();
  }
  stop_stderr();
  auto stderr_text = stderr_reader->text();
  if (!core::trim(stderr_text).empty()) output_text += stderr_text;
  if (learned_session_id) set_session_id(learned_session_id);

  auto sample_text = std::string(core::trim(sample->get()));
  if (status && !status->success()) {
    std::string message;
    if (auto out = core::trim(output_text); !out.empty()) {
      message = std::string(out);
    } else if (result_error_text) {
      message = *result_error_text;
    } else {
      message = fmt::format(
          "Claude exited with status: {}. Diagnostics: input_format={}, include_hook_events={}, permission_mode={}. {}",
          process_exit_text(*status), stream_json ? "stream-json" : "argv", include_hook_events ? "true" : "false",
          params.access_mode.value_or("current"),
          sample_text.empty() ? std::string("No stdout/stderr diagnostics were observed.")
                              : "Diagnostic sample:\n" + sample_text);
    }
    if (include_hook_events && is_unknown_include_hook_events_error(message)) {
      clear_turn_ephemeral_state(turn_id);
      return Err(message);
    }
    log::error("Claude process failed: {}", message);
    emit_pending_ask_user_question_resume_failure(turn_id, message);
    if (is_prompt_too_long_error(message)) {
      clear_turn_ephemeral_state(turn_id);
      return Err(mark_retryable_prompt_too_long_error(message));
    }
    if (auto signal = build_mode_blocked_signal_from_error(turn_id, message, /*from_failed_run=*/true))
      emit(turn_id, std::move(*signal));
    return fail_and_clear(turn_id, message);
  }
  if (!status) {
    bool interrupted = interrupted_turns_.with([&](auto& s) { return s.erase(turn_id) > 0; });
    if (interrupted) {
      log::info("Turn {} was interrupted by user", turn_id);
      return fail_and_clear(turn_id, "Session stopped.");
    }
    if (turn_text.empty()) {
      std::string message = "Claude process terminated unexpectedly";
      log::error("{}", message);
      emit_pending_ask_user_question_resume_failure(turn_id, message);
      return fail_and_clear(turn_id, message);
    }
  }
  if (runtime_error) {
    std::string message = *runtime_error;
    if (auto out = core::trim(output_text); !out.empty()) message += "\n" + std::string(out);
    log::error("Claude stream reported runtime error: {}", message);
    emit_pending_ask_user_question_resume_failure(turn_id, message);
    if (is_prompt_too_long_error(message)) {
      clear_turn_ephemeral_state(turn_id);
      return Err(mark_retryable_prompt_too_long_error(message));
    }
    if (!error_event) emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::nullopt}));
    clear_turn_ephemeral_state(turn_id);
    return Err(message);
  }
  if (!valid_event) {
    std::string message = sample_text.empty()
                              ? std::string("Claude stream-json ended without a valid stream event.")
                              : "Claude stream-json ended without a valid stream event. Diagnostic sample:\n" + sample_text;
    emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::string("claude_stream_no_valid_event")}));
    emit_pending_ask_user_question_resume_failure(turn_id, message);
    clear_turn_ephemeral_state(turn_id);
    return Err(message);
  }

  json result = json::object();
  result["text"] = turn_text;
  emit(turn_id, EngineEvent(ev::TurnCompleted{workspace_id_, std::move(result)}));
  run_context_probe_after_turn(turn_id);
  clear_turn_ephemeral_state(turn_id);
  return turn_text;
}

// ---- waits and resumes ----

Result<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<ClaudeSession::StderrReader>>>
ClaudeSession::spawn_resume(const std::string& turn_id, const SendMessageParams& resume_params,
                            bool include_hook_events, std::string_view what) {
  bool stream_json = should_use_stream_json_input(resume_params);
  auto spawned = spawn_child(build_command(resume_params, stream_json, include_hook_events));
  if (!spawned) {
    auto [bin, kind] = cli_binary_diagnostics();
    if (what == "approval") return Err("Failed to spawn Claude approval resume process: " + spawned.error());
    return Errf("Failed to spawn AskUserQuestion resume process (turn_id={}, wrapper_kind={}, bin={}): {}", turn_id,
                kind, bin, spawned.error());
  }
  auto child = std::move(*spawned);
  auto stop = [&](std::string message) -> std::string {
    log::error("{}", message);
    if (auto t = terminate_child_process(turn_id, std::move(child)); !t)
      log::debug("[claude] Failed to terminate resume child after AskUserQuestion error (turn={}): {}", turn_id,
                 t.error());
    return message;
  };
  bool approval = what == "approval";
  if (stream_json) {
    auto content = build_message_content(resume_params, workspace_path_);
    if (!content)
      return Err(stop((approval ? "Failed to build approval resume message: " : "Failed to build AskUserQuestion resume message: ") +
                      content.error()));
    std::string line = types::write_json(*content, types::JsonForm::Answer);
    if (auto w = child->write_stdin(line); !w)
      return Err(stop((approval ? "Failed to write approval resume message to stdin: "
                                : "Failed to write AskUserQuestion resume message to stdin: ") +
                      w.error()));
    if (auto w = child->write_stdin("\n"); !w)
      return Err(stop((approval ? "Failed to write approval resume newline to stdin: "
                                : "Failed to write AskUserQuestion resume newline to stdin: ") +
                      w.error()));
  }
  child->close_stdin();
  auto out = child->take_stdout();
  if (!out) return Err(stop("AskUserQuestion resume process missing stdout"));
  auto err = child->take_stderr();
  auto drain = std::make_shared<StderrReader>(std::move(err), nullptr);
  {
    std::lock_guard lock(active_mutex_);
    if (!disposed_.load()) active_processes_[turn_id] = std::move(child);
  }
  if (child) {
    (void)terminate_child_process(turn_id, std::move(child));
    return Err(approval ? "Claude session disposed during approval resume; terminated pending child process"
                        : "Claude session disposed during AskUserQuestion resume; terminated pending child process");
  }
  return std::make_pair(std::make_unique<process::LineReader>(std::move(out)), std::move(drain));
}

ClaudeSession::ResumeOutcome ClaudeSession::handle_file_approval_resume(const std::string& turn_id,
                                                                        const SendMessageParams& params,
                                                                        const std::optional<std::string>& session_id,
                                                                        bool include_hook_events) {
  auto notify = approval_notify(turn_id);
  log::info("File approval detected, waiting for approval resolution (up to 5 min)...");
  if (auto c = take_child(turn_id)) {
    if (auto t = terminate_child_process(turn_id, std::move(c)); !t)
      log::debug("[claude] Failed to terminate approval-blocked process (turn={}): {}", turn_id, t.error());
  }
  auto has_message = [&] { return approval_resume_messages_.with([&](auto& m) { return m.contains(turn_id); }); };
  auto deadline = core::Deadline::after(kApprovalWaitTimeout.get());
  // The message is stored before the wake-up; a wake-up that falls between
  // a look and the wait is caught by the next look, a slice later.
  while (!has_message()) {
    if (deadline.expired()) {
      clear_pending_user_inputs_for_turn(turn_id);
      return Err("Approval timed out before Claude could resume.");
    }
    auto slice = core::Deadline::after(std::chrono::milliseconds(100));
    if (deadline.time() < slice.time()) slice = deadline;
    (void)notify->wait(slice);
  }
  auto message = approval_resume_messages_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  if (!message || core::trim(*message).empty()) return Err("Approval resolved but missing Claude resume context.");
  if (!session_id) return Err("No session_id available for Claude approval resume.");
  SendMessageParams resume = params;
  resume.text = *message;
  resume.continue_session = true;
  resume.session_id = session_id;
  resume.images.reset();
  // The learned id already names the forked conversation.
  resume.fork_session_id.reset();
  if (disposed_.load()) return Err("Claude session disposed; refusing approval resume spawn");
  auto spawned = TRY(spawn_resume(turn_id, resume, include_hook_events, "approval"));
  log::info("Resumed Claude after approval resolution");
  return std::optional(std::move(spawned));
}

ClaudeSession::ResumeOutcome ClaudeSession::handle_ask_user_question_resume(
    const std::string& turn_id, const SendMessageParams& params, const std::optional<std::string>& session_id,
    bool include_hook_events) {
  auto notify = user_input_notify(turn_id);
  log::info("AskUserQuestion detected, waiting for user (up to 5 min)…");
  if (!notify->wait(core::Deadline::after(kQuestionWaitTimeout.get()))) {
    log::info("AskUserQuestion timed out (5 min), resuming original");
    clear_pending_user_inputs_for_turn(turn_id);
    return std::optional<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>>();
  }
  auto answer = user_input_answers_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  if (!answer) return std::optional<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>>();
  auto request_id = user_input_request_by_turn_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  auto [bin, kind] = cli_binary_diagnostics();
  log::info("Claude engine: AskUserQuestion resume checkpoint (turn_id={}, wrapper_kind={}, bin={})", turn_id, kind,
            bin);
  auto fail = [&](std::string message) -> ResumeOutcome {
    emit_question_diagnostic(turn_id, request_id, false, message);
    return Err(std::move(message));
  };
  if (!session_id) {
    auto message = fmt::format(
        "AskUserQuestion answer accepted but no Claude session_id is available for --resume (turn_id={}, "
        "wrapper_kind={}, bin={})",
        turn_id, kind, bin);
    if (auto c = take_child(turn_id)) {
      if (auto t = terminate_child_process(turn_id, std::move(c)); !t)
        message += "; additionally failed to terminate active Claude process: " + t.error();
    }
    return fail(message);
  }
  log::info("Killing current CLI and restarting with --resume to deliver user's answer");
  auto parent = take_child(turn_id);
  std::string parent_pid = parent ? std::to_string(parent->pid()) : "none";
  log::info("Claude engine: terminating AskUserQuestion parent before resume (turn_id={}, parent_pid={}, wrapper_kind={})",
            turn_id, parent_pid, kind);
  if (parent) {
    if (auto t = terminate_child_process(turn_id, std::move(parent)); !t)
      return fail(fmt::format(
          "Failed to terminate AskUserQuestion parent process before resume (turn_id={}, parent_pid={}, "
          "wrapper_kind={}, bin={}): {}",
          turn_id, parent_pid, kind, bin, t.error()));
  }
  SendMessageParams resume = params;
  resume.text = *answer;
  resume.images.reset();
  resume.session_id = session_id;
  resume.continue_session = true;
  resume.fork_session_id.reset();
  if (disposed_.load()) return fail("Claude session disposed; refusing AskUserQuestion resume spawn");
  auto spawned = spawn_resume(turn_id, resume, include_hook_events, "question");
  if (!spawned) return fail(spawned.error());
  log::info("Resumed Claude with AskUserQuestion answer (turn_id={}, wrapper_kind={}, bin={})", turn_id, kind, bin);
  pending_question_diagnostics_.with([&](auto& m) { m[turn_id] = request_id; });
  return std::optional(std::move(*spawned));
}

}  // namespace tolvex::engine::claude
