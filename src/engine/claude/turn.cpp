// One Claude turn: spawn (or take the warm child), write the message, read
// stdout line by line into events, hand over to the approval and question
// waits, and decide the outcome; the phases are TurnRun's (turn_run.h).

#include <signal.h>

#include <cstring>
#include <thread>

#include "agent_cli/discovery.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/turn_threads.h"
#include "core/unicode.h"
#include "engine/claude/message_content.h"
#include "engine/claude/session.h"
#include "engine/claude/turn_run.h"
#include "engine/stderr_collector.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace ev = engine::events;
using Sample = core::Synchronized<std::string>;

namespace {

// Upper bound in bytes of one attempt's diagnostic sample. The earliest output is kept and later
// text is dropped, so an error message can quote how the process began without growing with it.
constexpr std::size_t kSampleCap = 800;

// Measures the room and appends under one lock, so the two sources of the sample, stdout lines and
// the stderr callback, cannot both claim the same remaining bytes.
void push_sample(Sample& sample, std::string_view text) {
  sample.with([&](std::string& s) {
    if (s.size() >= kSampleCap) return;
    std::size_t room = kSampleCap - s.size();
    if (text.size() <= room) {
      s.append(text);
      return;
    }
    // Here the text is longer than the room, so text[n] is a valid index. The cut steps back over
    // UTF-8 continuation bytes so that no character is split: with 2 bytes of room and "a€" (61 E2
    // 82 AC), n goes from 2 to 1 and only "a" is stored.
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    s.append(text.substr(0, n));
  });
}

std::string process_exit_text(const process::ExitStatus& status) {
  // A nonzero signal means the process was killed rather than exiting, so its exit code is not
  // shown. Signal 9 gives "signal: 9 (SIGKILL)"; sigabbrev_np returns the name without "SIG", or
  // null for a number it does not know.
  if (status.signal) {
    const char* name = ::sigabbrev_np(status.signal);
    return fmt::format("signal: {} (SIG{})", status.signal, name ? name : "UNKNOWN");
  }
  return fmt::format("exit status: {}", status.code);
}

}  // namespace

// A child's stderr, its lines also going to the attempt's diagnostic sample.
class ClaudeSession::StderrReader : public StderrCollector {
 public:
  // The sample may be null, as it is for resumed children: their stderr is still collected, but it
  // does not enter the attempt's sample.
  StderrReader(core::UniqueFd fd, std::shared_ptr<Sample> sample)
      : StderrCollector(std::move(fd), [sample = std::move(sample)](std::string_view line) {
          if (!sample) return;
          push_sample(*sample, line);
          push_sample(*sample, "\n");
        }) {}
};

// Needs both the option's name and a word of rejection, compared in lower case, so a message that
// merely mentions the option does not match. "error: unknown option '--include-hook-events'" does.
// send_message and TurnRun::finish both use this test and have to agree on it.
bool ClaudeSession::is_unknown_include_hook_events_error(std::string_view message) {
  auto l = core::ascii_lower(message);
  if (l.find("include-hook-events") == std::string::npos) return false;
  for (auto w : {"unknown", "unrecognized", "unexpected", "invalid option", "not supported"})
    if (l.find(w) != std::string::npos) return true;
  return false;
}

// Tries with hook events first and repeats at most once without them. finish() returns the
// unknown-option error without emitting a TurnError, so the first failure stays silent when the
// second attempt is going to follow.
Result<std::string> ClaudeSession::send_message(const SendMessageParams& params, const std::string& turn_id) {
  auto first = send_message_attempt(params, turn_id, true);
  if (!first && is_unknown_include_hook_events_error(first.error())) {
    log::warn("[claude] --include-hook-events unsupported, retrying without hook events: {}", first.error());
    return send_message_attempt(params, turn_id, false);
  }
  return first;
}

// The event takes a copy of the message before it is moved into the returned error. The event goes
// out first, while the turn's state still exists, and the state is cleared after it.
Result<std::string> ClaudeSession::fail_and_clear(const std::string& turn_id, std::string message) {
  emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::nullopt}));
  clear_turn_ephemeral_state(turn_id);
  return Err(std::move(message));
}

// One attempt with its own TurnRun, so nothing read or timed in a failed attempt leaks into the
// next. An error from start or read_until_end ends the attempt at once, with the turn's state
// already cleared; finish decides only runs whose reading came to an end.
Result<std::string> ClaudeSession::send_message_attempt(const SendMessageParams& params, const std::string& turn_id,
                                                        bool include_hook_events) {
  TurnRun run(*this, params, turn_id, include_hook_events);
  TRY(run.start());
  TRY(run.read_until_end());
  return run.finish();
}

// ---- the turn object ----

TurnRun::TurnRun(ClaudeSession& session, const SendMessageParams& params, std::string turn_id,
                 bool include_hook_events)
    : session_(session),
      params_(params),
      turn_id_(std::move(turn_id)),
      include_hook_events_(include_hook_events),
      stream_json_(ClaudeSession::should_use_stream_json_input(params)),
      sample_(std::make_shared<Sample>()) {}

TurnRun::~TurnRun() = default;

Result<std::string> TurnRun::fail_and_clear(std::string message) {
  return session_.fail_and_clear(turn_id_, std::move(message));
}

// For failures between obtaining the child and handing it to children_. No one else holds the
// child yet, so it has to be terminated here. A failed termination is only logged, which keeps the
// original cause as the returned error; no TurnError event is emitted on this path.
Status TurnRun::setup_failed(std::unique_ptr<process::Child> child, std::string message) {
  if (auto t = session_.terminate_child_process(turn_id_, std::move(child)); !t)
    log::debug("[claude] failed to terminate setup-failed child process (turn={}): {}", turn_id_, t.error());
  session_.clear_turn_ephemeral_state(turn_id_);
  return Err(std::move(message));
}

// Brings the turn to the point where its child is registered and its output can be read. Before
// there is a child, failures go through refuse, which emits a TurnError; once there is one they go
// through setup_failed, which also ends the process.
Status TurnRun::start() {
  auto& s = session_;
  const auto& turn_id = turn_id_;
  const auto& params = params_;
  // A stop meant for an earlier turn with this id does not stop this one; one
  // asked for while this turn's child starts does.
  auto starting = s.children_.begin(turn_id);
  // fail_and_clear yields a Result<std::string>, so its error is repacked to fit the Status
  // returned here.
  auto refuse = [&](std::string message) -> Status { return Err(fail_and_clear(std::move(message)).error()); };
  if (s.disposed_.load()) return refuse("Claude session disposed; refusing to start new process");
  s.reset_emitted_text(turn_id);
  auto fork = s.normalized_fork_session_id(params);
  if (!fork) return refuse(fork.error());
  if (params.session_id && !is_safe_session_id(*params.session_id))
    return refuse("invalid sessionId for Claude session");
  // A value with a leading hyphen could be taken for an option on claude's command line. The
  // session id above is held to a narrow character set for the same reason.
  if (params.model && params.model->starts_with("-")) return refuse("invalid model for Claude session");
  // Said in words before claude is started to refuse it in its own.
  if (permission_class_of(params.access_mode) == PermissionClass::BypassPermissions && full_access_refused_here())
    return refuse(std::string(kFullAccessAsRootError));

  // Taken before the warm child is looked for, so for a warm child the span up to
  // process_spawned_at_ms is just the time of the takeover.
  milestones_.process_spawn_started_at_ms = unix_timestamp_ms();
  // Asks for a match on the same three inputs that build_command gets below: the arguments of a
  // process that already runs can no longer be changed.
  auto child = s.take_matching_prewarmed(params, stream_json_, include_hook_events_);
  if (child) {
    log::info("[claude] using pre-warmed CLI process for turn {}", turn_id);
  } else {
    // Turn children keep the inherited PATH, so a bare name set in the
    // settings is looked up there.
    if (auto located = agent_cli::locate_configured_program("claude", s.bin_path_, std::nullopt); !located)
      return refuse(located.error());
    auto spawned = s.spawn_child(s.build_command(params, stream_json_, include_hook_events_));
    if (!spawned) return refuse("Failed to spawn claude: " + spawned.error());
    child = std::move(*spawned);
  }
  milestones_.process_spawned_at_ms = unix_timestamp_ms();

  // Only stream-JSON input sends the message through stdin. In the other mode nothing is written
  // and the pipe is simply closed.
  if (stream_json_) {
    milestones_.stdin_write_started_at_ms = unix_timestamp_ms();
    auto content = build_message_content(params, s.workspace_path_);
    if (!content) return setup_failed(std::move(child), "Failed to build message: " + content.error());
    std::string line = types::write_json(*content, types::JsonForm::Answer);
    // A failed write is recorded rather than returned at once, because the wait below decides
    // whether it is an error here or is left to finish().
    std::optional<std::string> write_failure;
    if (auto w = child->write_stdin(line); !w)
      write_failure = "Failed to write to stdin: " + w.error();
    else if (auto n = child->write_stdin("\n"); !n)
      write_failure = "Failed to write newline: " + n.error();
    // A CLI that exits before it reads its message (an older one refusing an
    // option) is reported at the end by its exit status and stderr, which the
    // option retry reads; a child that lives on without reading fails here.
    if (write_failure && !child->wait(core::Deadline::after(kRefusedInputExitWait.get())))
      return setup_failed(std::move(child), *write_failure);
  }
  // End of input tells the child that no further message follows. It has to come after both
  // writes, and it also applies when nothing was written.
  child->close_stdin();
  milestones_.stdin_closed_at_ms = unix_timestamp_ms();
  // Both pipes are taken out while the child is still held here; the add below gives the child
  // away.
  auto out_fd = child->take_stdout();
  if (!out_fd) return setup_failed(std::move(child), "Failed to capture stdout");
  auto err_fd = child->take_stderr();
  if (!err_fd) return setup_failed(std::move(child), "Failed to capture stderr");

  // add refuses the child when the session is closed or a stop was asked for during startup.
  // closed() is tested first so that a disposal is not reported as a user's stop, and take_stopped
  // uses up the mark.
  if (!s.children_.add(turn_id, std::move(child))) {
    if (!s.children_.closed() && s.children_.take_stopped(turn_id)) return refuse("Session stopped.");
    return refuse("Claude session disposed during startup; terminated pending child process");
  }

  // "pending" stands in until the CLI reports its real session id; read_line then emits a second
  // SessionStarted and ignores an id with this placeholder value.
  s.emit(turn_id, EngineEvent(ev::SessionStarted{s.workspace_id_, "pending", turn_id, EngineType::Claude}));
  milestones_.turn_started_at_ms = unix_timestamp_ms();
  s.emit(turn_id, EngineEvent(ev::TurnStarted{s.workspace_id_, turn_id}));
  attach(std::move(out_fd), std::move(err_fd));
  return {};
}

// Starts reading a new child's pipes. The startup limit counts from here, after the message was
// written, so slow spawning or writing does not use it up.
void TurnRun::attach(core::UniqueFd out, core::UniqueFd err) {
  reader_ = std::make_unique<process::LineReader>(std::move(out));
  if (stderr_reader_) drained_.push_back(std::move(stderr_reader_));
  stderr_reader_ = std::make_shared<StderrReader>(std::move(err), sample_);
  startup_deadline_ = core::Deadline::after(kStartupNoEventTimeout.get());
}

// Works on a copy, so the two per-event stamps do not alter the milestones. Text passes the
// arrival time of the first line in its buffer, other events that of their own line.
StreamTiming TurnRun::timing_for(std::uint64_t line_time) const {
  StreamTiming t = milestones_;
  t.stdout_received_at_ms = line_time;
  t.session_emitted_at_ms = unix_timestamp_ms();
  return t;
}

// Sends the buffered text as one delta. The after-approval flag is exchanged for false, so it
// marks just the first text after an approval; with an empty buffer the early return leaves it set
// for the text still to come.
void TurnRun::flush() {
  if (buffered_.empty()) return;
  session_.emit(turn_id_,
                EngineEvent(ev::TextDelta{session_.workspace_id_, std::move(buffered_), std::exchange(reply_after_approval_, false)}),
                timing_for(buffered_line_time_));
  buffered_.clear();
}

// Puts a blank line between the reply before an approval and the reply after it: "Editing." and
// "Done." become "Editing.\n\nDone.". A blank chunk is appended but leaves the break pending, and
// no break is added while the text so far is blank. Only the turn's final text gets the break, not
// the emitted deltas.
void TurnRun::append_turn_text(std::string_view text) {
  if (turn_text_part_ends_ && !core::trim(text).empty()) {
    if (!core::trim(state_.turn_text).empty()) state_.turn_text += "\n\n";
    turn_text_part_ends_ = false;
  }
  state_.turn_text += text;
}

// Gives the current child's stderr a limited time to reach its end, so that its last lines are
// there when finish() reads the text. The limit matters because a descendant process can hold the
// pipe open. Readers of earlier children are stopped without waiting.
void TurnRun::stop_stderr() {
  if (stderr_reader_) {
    if (!stderr_reader_->wait(core::Deadline::after(kStderrWaitTimeout.get()))) stderr_reader_->stop();
    stderr_reader_->stop();
  }
  for (auto& d : drained_) d->stop();
}

// Stops the child and the stderr readers and reports; a stall leaves nothing
// of the turn behind either.
Status TurnRun::stream_failure(std::string_view code) {
  // The child may already be gone, for instance after a stop. Ending it comes before stop_stderr,
  // since a live child would keep its stderr open and use up the whole wait.
  if (auto c = session_.take_child(turn_id_)) {
    if (auto t = session_.terminate_child_process(turn_id_, std::move(c)); !t)
      log::warn("[claude] failed to terminate {} child for turn={}: {}",
                code == "claude_stream_stalled" ? "stalled" : "stream-timeout", turn_id_, t.error());
  }
  stop_stderr();
  std::string message;
  if (code == "claude_stream_stalled") {
    message = fmt::format(
        "No output from the model for {}s — the turn looks stalled and was stopped. Retry the message; if the "
        "conversation is very long, run /compact first to shrink it.",
        std::chrono::duration_cast<std::chrono::seconds>(kStreamStallTimeout.get()).count());
  } else {
    // Read only after stop_stderr, so stderr lines that arrived late are still part of the sample.
    auto s = std::string(core::trim(sample_->get()));
    message = fmt::format("Claude stream-json startup timed out after {}s without a valid stream event",
                          std::chrono::duration_cast<std::chrono::seconds>(kStartupNoEventTimeout.get()).count());
    message += s.empty() ? ". No stdout/stderr diagnostics were observed." : ". Diagnostic sample:\n" + s;
  }
  // A question whose answer was being delivered is reported as failed before the turn's own error,
  // and both go out before the state is cleared. The code passed in travels with the TurnError, so
  // the two kinds of timeout can be told apart.
  session_.emit_pending_ask_user_question_resume_failure(turn_id_, message);
  session_.emit(turn_id_, EngineEvent(ev::TurnError{session_.workspace_id_, message, std::string(code)}));
  session_.clear_turn_ephemeral_state(turn_id_);
  return Err(message);
}

// Ends a turn whose approval or question wait failed. The stderr readers are stopped without a
// wait because their text is not used here. The child may already have been taken by the wait
// itself, so its absence is normal.
Status TurnRun::wait_failed(std::string message) {
  if (stderr_reader_) stderr_reader_->stop();
  for (auto& d : drained_) d->stop();
  if (auto c = session_.take_child(turn_id_)) (void)session_.terminate_child_process(turn_id_, std::move(c));
  return Err(fail_and_clear(std::move(message)).error());
}

// The old stderr reader is kept in drained_ so that it can still be stopped at the end. Clearing
// session_applied_ makes read_line take the session id from the resumed process afresh. state_ is
// kept, so text and errors accumulate over the whole turn.
void TurnRun::switch_to(std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>> resumed) {
  drained_.push_back(std::move(stderr_reader_));
  reader_ = std::move(resumed.first);
  stderr_reader_ = std::move(resumed.second);
  session_applied_ = false;
}

// Translates the three results of a wait: an error ends the turn through wait_failed, an empty
// optional means go on reading the current child (false), and a pair of readers replaces the
// current ones (true). After an approval the next text counts as a new part of the reply.
Result<bool> TurnRun::take_resume(ClaudeSession::ResumeOutcome resumed, bool approval) {
  if (!resumed) return Err(wait_failed(resumed.error()).error());
  if (!*resumed) return false;
  switch_to(std::move(**resumed));
  if (approval) reply_after_approval_ = turn_text_part_ends_ = true;
  return true;
}

// Reads until the stream ends, moving on to a resumed child's stream when there is one. An Err
// means the turn has been reported and cleared already; success only means that finish() may now
// decide the outcome.
Status TurnRun::read_until_end() {
  auto& s = session_;
  for (;;) {
    // Text from the previous line goes out before the next blocking read, so it does not sit in
    // the buffer while the model is silent.
    flush();
    // No limit applies while a tool runs, since a long command may print nothing for minutes.
    core::Deadline bound = core::Deadline::infinity();
    // The startup deadline is a fixed moment, so lines that are not valid events do not extend it.
    // The stall deadline below is made anew on each pass, so any line renews it.
    if (!state_.valid_event) bound = startup_deadline_;
    else if (!tool_in_flight_) bound = core::Deadline::after(kStreamStallTimeout.get());
    auto next = reader_->next_line(bound);
    if (!next) {
      if (next.error() == process::LineEnd::Timeout)
        return stream_failure(state_.valid_event ? "claude_stream_stalled" : "claude_stream_no_event_timeout");
      // A read error does not return an error here. It is kept for finish(), which can add the
      // collected output, and it does not replace an earlier runtime error, which is closer to the
      // cause.
      if (next.error() == process::LineEnd::Error && !state_.runtime_error) {
        state_.runtime_error = "Failed to read Claude stream output: " + std::string(std::strerror(errno));
        state_.read_error = true;
      }
      // A run that ended right after a refusal still owes the user the approval.
      if (next.error() == process::LineEnd::Eof && s.approval_outstanding(turn_id_)) {
        flush();
        if (TRY(take_resume(s.handle_file_approval_resume(turn_id_, params_, state_.learned_session_id,
                                                          include_hook_events_),
                            true)))
          continue;
      }
      return {};
    }
    if (!TRY(read_line(*next))) return {};
  }
}

// Handles one stdout line. True means read on, possibly from a resumed child's stream; false means
// the stream cannot be used further and finish() takes over; an Err means a failed wait has
// already reported the turn.
Result<bool> TurnRun::read_line(const std::string& raw) {
  auto& s = session_;
  const auto& turn_id = turn_id_;
  const auto& params = params_;
  if (!unicode::is_valid_utf8(raw)) {
    if (!state_.runtime_error)
      state_.runtime_error = "Failed to read Claude stream output: stream did not contain valid UTF-8";
    // Makes finish() end the child, which may still be running because reading stopped before the
    // end of its output.
    state_.read_error = true;
    return false;
  }
  // Looks at the raw text before any parsing. Lines carrying a result are tested first, so one
  // that also mentions a tool use still ends the wait for the tool. The closing quote matters:
  // "tool_use_id" in a tool result does not match "tool_use".
  if (raw.find("\"tool_result\"") != std::string::npos || raw.find("\"type\":\"user\"") != std::string::npos ||
      raw.find("\"type\":\"result\"") != std::string::npos)
    tool_in_flight_ = false;
  else if (raw.find("\"tool_use\"") != std::string::npos)
    tool_in_flight_ = true;
  std::string_view trimmed = core::trim(raw);
  if (trimmed.empty()) return true;
  std::uint64_t line_time = unix_timestamp_ms();
  if (!milestones_.first_stdout_line_at_ms) milestones_.first_stdout_line_at_ms = line_time;
  std::string_view body = trimmed;
  // Accepts lines framed as server-sent events. Only the parsed body loses the prefix; the
  // diagnostics keep the line as it arrived.
  if (body.starts_with("data:")) body = core::trim(body.substr(5));
  // Only objects and arrays are parsed. A line such as 42 is valid JSON too, but it is treated as
  // plain output.
  auto parsed = (body.starts_with('{') || body.starts_with('[')) ? types::parse_json_text(body)
                                                                   : Result<json>(std::unexpected(std::string()));
  if (!parsed) {
    if (is_claude_stream_control_line(trimmed)) return true;
    // Plain output is kept in full here because finish() prefers it as the error message of a
    // failed run; the sample next to it keeps only a bounded beginning.
    state_.output_text += std::string(trimmed) + "\n";
    push_sample(*sample_, std::string(trimmed) + "\n");
    if (!state_.runtime_error && looks_like_claude_runtime_error(trimmed)) state_.runtime_error = std::string(trimmed);
    return true;
  }
  const json& value = *parsed;
  if (is_valid_claude_stream_event(value)) {
    if (!milestones_.first_valid_stream_event_at_ms) milestones_.first_valid_stream_event_at_ms = line_time;
    state_.valid_event = true;
    // A question's resume leaves this entry behind. The first valid event afterwards shows that
    // the resumed process works, so success is reported now, and taking the entry ensures it is
    // reported once.
    if (auto pending = s.take_pending_question_diagnostic(turn_id))
      s.emit_question_diagnostic(turn_id, *pending, true, std::nullopt);
    // Reported at most once per attempt. Only a requested name starting with "claude-" is
    // compared, since a short alias would differ from the served name even without a switch. The
    // comparison ignores case, and a served name containing "haiku" does not count as a switch.
    if (!model_switched_ && params.model && params.model->starts_with("claude-")) {
      if (auto served = served_model_from_event(value)) {
        auto lower_served = core::ascii_lower(*served);
        if (lower_served.find("haiku") == std::string::npos && lower_served != core::ascii_lower(*params.model)) {
          model_switched_ = true;
          flush();
          s.emit(turn_id, EngineEvent(ev::ModelSwitched{s.workspace_id_, *params.model, *served}));
        }
      }
    }
  } else if (!state_.valid_event) {
    // JSON that is not a valid event is sampled only until the first valid one, to explain a
    // startup that never gets going.
    push_sample(*sample_, std::string(trimmed) + "\n");
  }
  auto type = member(value, "type");
  bool is_result = type && type->is_string() && type->get_ref<const std::string&>() == "result";
  if (is_result) {
    // The CLI reports some failures (an over-long prompt) only here.
    if (auto* e = member(value, "is_error"); e && e->is_boolean() && e->get<bool>()) {
      if (auto* r = member(value, "result"); r && r->is_string() && !core::trim(r->get_ref<const std::string&>()).empty())
        state_.result_error_text = std::string(core::trim(r->get_ref<const std::string&>()));
    }
    // The result line repeats the reply, so its text is used only when nothing was streamed
    // before; otherwise the user would see the answer twice.
    if (!state_.streamed_text) {
      if (auto text = extract_result_text(value); text && !core::trim(*text).empty()) {
        state_.streamed_text = true;
        if (!milestones_.first_text_delta_at_ms) milestones_.first_text_delta_at_ms = line_time;
        append_turn_text(*text);
        if (buffered_.empty()) buffered_line_time_ = line_time;
        buffered_ += *text;
      }
    }
  }
  // Applied once per process. The learned id is what an approval or question resume later
  // continues from, so without it such a resume fails.
  if (!session_applied_) {
    const json* sid = member(value, "session_id");
    if (!sid) sid = member(value, "sessionId");
    if (sid && sid->is_string()) {
      const auto& id = sid->get_ref<const std::string&>();
      // An id that could pass for an option never reaches a command line.
      if (!id.empty() && id != "pending" && is_safe_session_id(id)) {
        state_.learned_session_id = id;
        s.set_session_id(id);
        session_applied_ = true;
        flush();
        s.emit(turn_id, EngineEvent(ev::SessionStarted{s.workspace_id_, id, turn_id, EngineType::Claude}));
      }
    }
  }
  // A line may yield no event. Text buffered from a result line is not lost then: the flush at the
  // top of the read loop sends it.
  auto event = s.convert_event(turn_id, value);
  if (!event) return true;
  if (auto* err = event->get_if<ev::TurnError>()) {
    if (!state_.runtime_error) state_.runtime_error = err->error;
    // An over-long prompt is not shown as an error yet. It stays in runtime_error, and finish()
    // returns it with the retry marker and without a TurnError.
    if (is_prompt_too_long_error(err->error)) {
      flush();
      return true;
    }
    // This error is emitted below, so finish() must not send a second TurnError for it.
    state_.error_event = true;
  } else if (auto* delta = event->get_if<ev::TextDelta>()) {
    append_turn_text(delta->text);
    state_.streamed_text = true;
    if (!milestones_.first_text_delta_at_ms) milestones_.first_text_delta_at_ms = line_time;
    // The buffer takes the time of its first line only. An empty delta adds nothing here, yet it
    // has already counted as streamed text above and so rules out the result line's fallback.
    if (!delta->text.empty()) {
      if (buffered_.empty()) buffered_line_time_ = line_time;
      buffered_ += delta->text;
    }
    return true;
  }
  // Text that came before this event must reach the listener before it does.
  flush();
  // Both properties of the event are read now because it is moved away by the emit below.
  bool is_question = event->is<ev::RequestUserInput>();
  // The CLI repeats its session id on every system line; those lines carry
  // no progress, and waiting there would cut off refusals still to come.
  bool progress = !event->is<ev::SessionStarted>();
  s.emit(turn_id, std::move(*event), timing_for(line_time));

  // Blocks this thread until the approval is settled. On success the readers already belong to the
  // resumed child, so nothing more is done with this line.
  if (progress && s.approval_outstanding(turn_id)) {
    if (TRY(take_resume(
            s.handle_file_approval_resume(turn_id, params, state_.learned_session_id, include_hook_events_), true)))
      return true;
  }
  // The returned bool is ignored because reading goes on either way: from the resumed child after
  // an answer, or from the same child when the wait ended without one. A failed wait still returns
  // an error.
  if (is_question)
    (void)TRY(take_resume(
        s.handle_ask_user_question_resume(turn_id, params, state_.learned_session_id, include_hook_events_)));
  return true;
}

// Decides the outcome once the stream has ended. The order of the checks matters: a failed exit
// comes first, then a child that was no longer held, then an error seen in the stream under a
// clean exit, then a stream without a valid event, and only then success.
Result<std::string> TurnRun::finish() {
  auto& s = session_;
  const auto& turn_id = turn_id_;
  flush();
  std::optional<process::ExitStatus> status;
  // No child here means that something else, such as a stop, took it from the registry. status
  // then stays empty, which the checks below tell apart from a failed exit.
  if (auto c = s.take_child(turn_id)) {
    // A child whose output can no longer be read would keep running unseen.
    if (state_.read_error) (void)process::terminate_tree(*c, kTerminateGrace.get());
    status = c->wait();
  }
  // Has to come before the text and the sample are read, so that both include the last stderr
  // lines.
  stop_stderr();
  if (stderr_reader_) {
    auto stderr_text = stderr_reader_->text();
    if (!core::trim(stderr_text).empty()) state_.output_text += stderr_text;
  }
  if (state_.learned_session_id) s.set_session_id(state_.learned_session_id);

  auto sample_text = std::string(core::trim(sample_->get()));
  if (status && !status->success()) {
    std::string message;
    // The message comes from the most specific source available: the process's own plain output
    // and stderr, then the text of a failed result line, and only then a generated line such as
    // "Claude exited with status: exit status: 1." with the run's settings and the sample.
    if (auto out = core::trim(state_.output_text); !out.empty()) {
      message = std::string(out);
    } else if (state_.result_error_text) {
      message = *state_.result_error_text;
    } else {
      message = fmt::format(
          "Claude exited with status: {}. Diagnostics: input_format={}, include_hook_events={}, permission_mode={}. {}",
          process_exit_text(*status), stream_json_ ? "stream-json" : "argv", include_hook_events_ ? "true" : "false",
          params_.access_mode.value_or("current"),
          sample_text.empty() ? std::string("No stdout/stderr diagnostics were observed.")
                              : "Diagnostic sample:\n" + sample_text);
    }
    // Left without a TurnError because send_message repeats the attempt. The flag keeps the second
    // attempt out of this branch, so a failure there is reported normally.
    if (include_hook_events_ && ClaudeSession::is_unknown_include_hook_events_error(message)) {
      s.clear_turn_ephemeral_state(turn_id);
      return Err(message);
    }
    log::error("Claude process failed: {}", message);
    s.emit_pending_ask_user_question_resume_failure(turn_id, message);
    // The marker tells the caller that this failure can be retried. No TurnError is emitted, so
    // the turn does not look finished to the listener.
    if (is_prompt_too_long_error(message)) {
      s.clear_turn_ephemeral_state(turn_id);
      return Err(mark_retryable_prompt_too_long_error(message));
    }
    // An extra event explaining that the access mode blocked a tool, sent ahead of the error; the
    // turn fails all the same.
    if (auto signal = s.build_mode_blocked_signal_from_error(turn_id, message, /*from_failed_run=*/true))
      s.emit(turn_id, std::move(*signal));
    return fail_and_clear(message);
  }
  // The stop mark is tested before the text, so a stopped turn fails even when part of a reply has
  // arrived. Without a mark, a child that vanished is an error only if there is no text; otherwise
  // the remaining checks decide.
  if (!status) {
    bool interrupted = s.children_.take_stopped(turn_id);
    if (interrupted) {
      log::info("Turn {} was interrupted by user", turn_id);
      return fail_and_clear("Session stopped.");
    }
    if (state_.turn_text.empty()) {
      std::string message = "Claude process terminated unexpectedly";
      log::error("{}", message);
      s.emit_pending_ask_user_question_resume_failure(turn_id, message);
      return fail_and_clear(message);
    }
  }
  // Reached when the process did not report a failed exit but its stream did contain an error.
  // Collected plain output is added below the error for context.
  if (state_.runtime_error) {
    std::string message = *state_.runtime_error;
    if (auto out = core::trim(state_.output_text); !out.empty()) message += "\n" + std::string(out);
    log::error("Claude stream reported runtime error: {}", message);
    s.emit_pending_ask_user_question_resume_failure(turn_id, message);
    if (is_prompt_too_long_error(message)) {
      s.clear_turn_ephemeral_state(turn_id);
      return Err(mark_retryable_prompt_too_long_error(message));
    }
    // An error event passed on while reading has already been shown, so this one is sent only for
    // errors found in plain output or while reading the stream.
    if (!state_.error_event) s.emit(turn_id, EngineEvent(ev::TurnError{s.workspace_id_, message, std::nullopt}));
    s.clear_turn_ephemeral_state(turn_id);
    return Err(message);
  }
  // Covers a run that ended cleanly but printed, say, only plain text: without this check it would
  // complete with an empty answer.
  if (!state_.valid_event) {
    std::string message = sample_text.empty()
                              ? std::string("Claude stream-json ended without a valid stream event.")
                              : "Claude stream-json ended without a valid stream event. Diagnostic sample:\n" + sample_text;
    s.emit(turn_id, EngineEvent(ev::TurnError{s.workspace_id_, message, std::string("claude_stream_no_valid_event")}));
    s.emit_pending_ask_user_question_resume_failure(turn_id, message);
    s.clear_turn_ephemeral_state(turn_id);
    return Err(message);
  }

  json result = json::object();
  result["text"] = state_.turn_text;
  s.emit(turn_id, EngineEvent(ev::TurnCompleted{s.workspace_id_, std::move(result)}));
  // The answer is out: the probe and the next child's warm-up that follow on
  // this thread are nothing a person waits for.
  core::TurnThreads::linger_rest_of_this_thread();
  // The turn's state is cleared only after the probe, which still runs under this turn's id.
  s.run_context_probe_after_turn(turn_id);
  s.clear_turn_ephemeral_state(turn_id);
  return state_.turn_text;
}

// ---- waits and resumes ----

Result<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<ClaudeSession::StderrReader>>>
ClaudeSession::spawn_resume(const std::string& turn_id, const SendMessageParams& resume_params,
                            bool include_hook_events, std::string_view what) {
  // Worked out anew from the resume parameters, whose text has been replaced and whose images have
  // been dropped, so the input mode can differ from that of the first child.
  bool stream_json = should_use_stream_json_input(resume_params);
  auto spawned = spawn_child(build_command(resume_params, stream_json, include_hook_events));
  if (!spawned) {
    auto [bin, kind] = cli_binary_diagnostics();
    if (what == "approval") return Err("Failed to spawn Claude approval resume process: " + spawned.error());
    return Errf("Failed to spawn AskUserQuestion resume process (turn_id={}, wrapper_kind={}, bin={}): {}", turn_id,
                kind, bin, spawned.error());
  }
  auto child = std::move(*spawned);
  // The child is not in children_ yet, so each failure from here on has to end it. The message is
  // handed back unchanged even when the termination fails.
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
    // Stricter than the first start: a failed write is an error at once, without waiting to see
    // whether the process exits by itself.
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
  // A stop that arrived while the turn held no child takes effect here by refusing the new one. As
  // in start(), a closed session is told apart from a stop first.
  if (!children_.add(turn_id, std::move(child))) {
    if (!children_.closed() && children_.take_stopped(turn_id)) return Err("Session stopped.");
    return Err(approval ? "Claude session disposed during approval resume; terminated pending child process"
                        : "Claude session disposed during AskUserQuestion resume; terminated pending child process");
  }
  // take_resume passes this pair to switch_to, which makes it the turn's current input.
  return std::make_pair(std::make_unique<process::LineReader>(std::move(out)), std::move(drain));
}

// Ends the refused process, waits for the user's decision and continues the conversation in a new
// process. It returns either new readers or an error, not an empty result, because there is no old
// child left to read.
ClaudeSession::ResumeOutcome ClaudeSession::handle_file_approval_resume(const std::string& turn_id,
                                                                        const SendMessageParams& params,
                                                                        const std::optional<std::string>& session_id,
                                                                        bool include_hook_events) {
  // From here until the resumed child is held the turn holds no child; a
  // Stop in between is kept and refuses that child.
  auto resuming = children_.begin_next(turn_id);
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
    // Takes the mark instead of only looking at it: the error goes through wait_failed, so
    // finish() will not run to use it up.
    if (children_.take_stopped(turn_id)) return Err("Session stopped.");
    // Checked only after the look for a message, so a decision that arrived in the last moment
    // still wins over the timeout.
    if (deadline.expired()) {
      clear_pending_user_inputs_for_turn(turn_id);
      return Err("Approval timed out before Claude could resume.");
    }
    // Short slices let a stop be noticed within about 100 ms. The last slice is cut to the
    // deadline: with 40 ms left it waits 40 ms.
    auto slice = core::Deadline::after(std::chrono::milliseconds(100));
    if (deadline.time() < slice.time()) slice = deadline;
    (void)notify->wait(slice);
  }
  // Removing the message means that a second approval in the same turn waits for its own decision
  // instead of finding this one.
  auto message = approval_resume_messages_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  if (!message || core::trim(*message).empty()) return Err("Approval resolved but missing Claude resume context.");
  if (!session_id) return Err("No session_id available for Claude approval resume.");
  // The same settings as the original message, but the text now carries the outcome of the
  // approval. The images went out with the first message and are not sent again.
  SendMessageParams resume = params;
  resume.text = *message;
  resume.continue_session = true;
  resume.session_id = session_id;
  resume.images.reset();
  // The learned id already names the forked conversation.
  resume.fork_session_id.reset();
  // A stop may arrive between the last look in the loop and this point; testing again avoids
  // starting a process only to end it.
  if (children_.take_stopped(turn_id)) return Err("Session stopped.");
  if (disposed_.load()) return Err("Claude session disposed; refusing approval resume spawn");
  auto spawned = TRY(spawn_resume(turn_id, resume, include_hook_events, "approval"));
  log::info("Resumed Claude after approval resolution");
  return std::optional(std::move(spawned));
}

// Unlike the approval wait, this one leaves the asking process alive, so an empty result is
// possible and means that the caller reads on from it. Only when an answer is there is that
// process replaced by a resumed one.
ClaudeSession::ResumeOutcome ClaudeSession::handle_ask_user_question_resume(
    const std::string& turn_id, const SendMessageParams& params, const std::optional<std::string>& session_id,
    bool include_hook_events) {
  // The question's child runs on while the person answers; once it is ended
  // for the resume, a Stop before the resumed child is held is kept.
  auto resuming = children_.begin_next(turn_id);
  auto notify = user_input_notify(turn_id);
  log::info("AskUserQuestion detected, waiting for user (up to 5 min)…");
  auto deadline = core::Deadline::after(kQuestionWaitTimeout.get());
  // A Stop ends the question's child and leaves its mark, which the turn's
  // end reads; the wait looks for it a slice at a time.
  for (bool woken = false; !woken;) {
    // Only looks at the mark and leaves it in place, because finish() needs it to report "Session
    // stopped.".
    if (children_.is_stopped(turn_id))
      return std::optional<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>>();
    // Running out of time is not an error: the pending question is dropped and the original
    // process carries on.
    if (deadline.expired()) {
      log::info("AskUserQuestion timed out (5 min), resuming original");
      clear_pending_user_inputs_for_turn(turn_id);
      return std::optional<std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>>>();
    }
    auto slice = core::Deadline::after(std::chrono::milliseconds(100));
    if (deadline.time() < slice.time()) slice = deadline;
    woken = notify->wait(slice);
  }
  auto answer = user_input_answers_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  // A wake-up without a stored answer leaves nothing to deliver, so the original child keeps the
  // turn.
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
  // Reports the question as not delivered, then returns the error, which take_resume turns into
  // the end of the turn.
  auto fail = [&](std::string message) -> ResumeOutcome {
    emit_question_diagnostic(turn_id, request_id, false, message);
    return Err(std::move(message));
  };
  // Without a session id the answer has no conversation to go to. The asking process is ended too,
  // and a failure to end it is added to the message instead of hiding the main cause.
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
  // The process id is copied now because the child is moved into its termination below, while the
  // error text still needs the number.
  std::string parent_pid = parent ? std::to_string(parent->pid()) : "none";
  log::info("Claude engine: terminating AskUserQuestion parent before resume (turn_id={}, parent_pid={}, wrapper_kind={})",
            turn_id, parent_pid, kind);
  if (parent) {
    // Here a failed termination ends the turn, whereas the approval path only logs it. The resume
    // must not start a second process on a conversation that the first may still be using.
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
  // Success is not claimed yet. The entry waits for the resumed process's first valid event in
  // read_line, and it is stored before the readers are returned, so that event cannot be read
  // ahead of it.
  pending_question_diagnostics_.with([&](auto& m) { m[turn_id] = request_id; });
  return std::optional(std::move(*spawned));
}

}  // namespace tolvex::engine::claude
