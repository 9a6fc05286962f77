/*
 * Turns the output and the end of a child process into events for a sink. Each stdout line is
 * parsed, passed through the session's hooks, and then either completes a pending request or goes
 * out as an event. The stdout reader and the exit waiter can each report the end of the child;
 * they meet in the session's runtime_end_reported signal, so the waiter speaks only when the
 * reader has not. Timing travels beside the message as JSON text and joins it as late as possible,
 * because parsing it costs time on every streamed message.
 */
#include "backend/app_server/lifecycle.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/executor.h"
#include "backend/app_server/ids.h"
#include "codex/collaboration_policy.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

namespace {

// Both the tree merge and the text route in emit_workspace_event use this key; with two different
// keys the place of the timing would depend on the sink.
constexpr std::string_view kTimingKey = "tolvexTiming";

// Hands back a copy, since process_workspace_stdout_value still needs the method after it has
// moved the message away or reset it.
std::optional<std::string> method_text(const json& message) {
  const std::string* method = app_server::method_of(message);
  return method ? std::optional<std::string>(*method) : std::nullopt;
}


// Runs until the reader yields no line, at end of file or on a read error. Both cases report an
// end reason and then kill what is left of the child.
void run_stdout_task(std::shared_ptr<WorkspaceSession> session, core::UniqueFd fd, std::string workspace_id,
                     SinkPtr sink) {
  process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
  for (;;) {
    auto line = reader.next_line();
    if (!line) {
      RuntimeEndReason reason;
      if (line.error() == process::LineEnd::Eof) {
        // May block for up to kCloseStatusWait, so that the reason can carry the exit status if
        // the child ends shortly after closing stdout.
        reason = runtime_end_from_stdout_close(*session);
      } else {
        reason.reason_code = "stdout_read_failed";
        reason.message = "[RUNTIME_ENDED] Managed runtime stdout reader failed: read error on the stdout pipe";
      }
      // The report goes before the kill. The kill wakes run_waiter_task, which could otherwise
      // name the kill's own signal as the cause of the end.
      session->handle_runtime_end(*sink, reason);
      // Nothing more can be read from it: a child that lives on without stdout
      // would only hold its resources.
      kill_child_group_and_reap(*session);
      return;
    }
    // Blank lines are dropped before the parser, which would turn each of them into a parse error
    // event.
    if (unicode::trim(*line).empty()) continue;
    auto parsed = types::parse_json_text(*line);
    if (!parsed) {
      // A malformed line costs only itself: the raw text goes out next to the parser's error and
      // the loop reads on.
      json message = {{"method", "codex/parseError"},
                      {"params", {{"error", parsed.error()}, {"raw", std::move(*line)}}}};
      sink->emit_app_server_event({workspace_id, std::move(message)});
      continue;
    }
    // Runs to its end before the next line is read, so one message's hooks, dispatch and follow-up
    // questions are finished before the next message is looked at.
    process_workspace_stdout_value(*session, *sink, workspace_id, std::move(*parsed));
  }
}

// Returns silently at end of file and on a read error alike; reporting the end of the runtime is
// left to the stdout and waiter tasks.
void run_stderr_task(core::UniqueFd fd, std::string workspace_id, SinkPtr sink) {
  process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
  for (;;) {
    auto line = reader.next_line();
    if (!line) return;
    if (should_skip_codex_stderr_line(*line)) continue;
    sink->emit_app_server_event(
        {workspace_id, json{{"method", "codex/stderr"}, {"params", {{"message", std::move(*line)}}}}});
  }
}

void run_waiter_task(std::shared_ptr<WorkspaceSession> session, SinkPtr sink) {
  // The child stays with the session, so it is waited for outside the lock.
  auto* child = session->with_child([](std::unique_ptr<process::Child>& c) { return c.get(); });
  if (!child) {
    RuntimeEndReason reason;
    reason.reason_code = "process_wait_failed";
    reason.message =
        "[RUNTIME_ENDED] Failed to read managed runtime process status: the child process was released";
    session->handle_runtime_end(*sink, reason);
    return;
  }
  // Has no deadline, so this task lasts as long as the child. For a child that outlives its
  // stdout, the kill in run_stdout_task is what releases it.
  auto status = child->wait();
  // The stdout reader usually reports the end, after the last lines it read;
  // the exit status speaks for a child whose stdout stays open.
  if (session->runtime_end_reported().wait(core::Deadline::after(kExitPollPeriod.get()))) return;
  // Reached when the grace period passes without a report, for instance when a process started by
  // the child still holds the write end of stdout and the reader sees no end of file.
  if (status) session->handle_runtime_end(*sink, runtime_end_from_process_status(*session, *status));
}

}  // namespace

// The kill runs inside with_child, under the session's lock. The code that waits for the child
// does so outside that lock; a wait that held it would keep this call from reaching the child.
// Without a child nothing happens, and the result of the kill is dropped.
void kill_child_group_and_reap(WorkspaceSession& session) {
  session.with_child([](std::unique_ptr<process::Child>& child) {
    if (child) (void)process::terminate_tree(*child, core::Duration::zero());
  });
}

void spawn_workspace_session_runtime_tasks(const std::shared_ptr<WorkspaceSession>& session, core::UniqueFd stdout_fd,
                                           core::UniqueFd stderr_fd, std::string workspace_id, SinkPtr sink) {
  // std::function wants copyable tasks: the pipe ends travel in shared holders.
  auto out = std::make_shared<core::UniqueFd>(std::move(stdout_fd));
  auto err = std::make_shared<core::UniqueFd>(std::move(stderr_fd));
  // The captured session is let go of only after the group has counted the
  // task done: ending the session then ends the group.
  auto& tasks = session->runtime_tasks();
  // Moving the descriptor out of the shared holder empties it, so a task body can run only once.
  tasks.spawn([session, out, id = workspace_id, sink] { run_stdout_task(session, std::move(*out), id, sink); });
  // `session` is captured for its lifetime alone, as run_stderr_task does not take it. The id is
  // moved only here, after the stdout task has copied it.
  tasks.spawn([session, err, id = std::move(workspace_id), sink] { run_stderr_task(std::move(*err), id, sink); });
  tasks.spawn([session, sink = std::move(sink)] { run_waiter_task(session, sink); });
}

void emit_workspace_event(WorkspaceSession& session, event_sink::EventSink& sink, const std::string& workspace_id,
                          json message, std::optional<std::string> timing_json) {
  // The cheap check comes first: without background threads no message pays for the thread id
  // lookup.
  if (session.has_background_threads()) {
    // Only a helper thread's own message pays for the timing merge.
    if (auto thread = extract_thread_id(message); thread && session.is_background_thread(*thread)) {
      // The exchange empties timing_json. If the route is then refused, the message falls through
      // to the sink with its timing already inside, and the block below does not attach it a
      // second time.
      if (timing_json) merge_codex_timing_json(message, *std::exchange(timing_json, std::nullopt));
      if (session.route_to_background_thread(*thread, message)) return;
    }
  }
  event_sink::AppServerEvent event{workspace_id, std::move(message)};
  if (timing_json) {
    // A sink that writes text takes the timing as text; the tree of thirty
    // members per message is what a streaming turn cannot afford.
    if (sink.takes_params_text() && event_sink::params_have_room_for(event.message, kTimingKey))
      event.params_text = event_sink::ParamsText{std::string(kTimingKey), std::move(*timing_json)};
    else
      merge_codex_timing_json(event.message, *timing_json);
  }
  sink.emit_app_server_event(std::move(event));
}

void process_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                    const std::string& workspace_id, json message) {
  // Taken before the hooks run, so their own time does not shift the arrival time given to the
  // timing step.
  std::uint64_t received_at = now_millis();
  // The plan hooks do nothing outside the strict-local profile: one look at
  // the profile per message instead of one per hook.
  const bool strict = codex::collaboration_policy::strict_local_profile();
  // A replacement takes the place of the original for every later step: tracking, timing, dispatch
  // and compaction all see the new message. This hook runs in every profile, unlike the plan hooks
  // below.
  if (auto replaced = session.intercept_request_user_input_if_needed(message)) message = std::move(*replaced);
  if (strict) {
    if (auto replaced = session.intercept_plan_repo_mutation_if_needed(message)) message = std::move(*replaced);
    // Tracks the message as it stands after both interceptions, so the plan state follows what is
    // passed on, not what was blocked.
    session.track_plan_turn_state(message);
  }
  session.record_runtime_event_activity(message);
  if (session.has_resume_pending_watches()) {
    auto thread = extract_thread_id(message);
    auto turn = extract_turn_id(message);
    auto method = method_text(message);
    session.clear_resume_pending_watch(thread, turn, method);
  }
  if (auto manager = session.runtime_manager()) manager->handle_codex_runtime_event(session, message);
  auto timing = session.codex_turn_timing_json(message, received_at);
  std::optional<json> blocker, apply;
  // The questions are made here but held back until the message itself has been dispatched, so the
  // sink gets the message first and the question about it second.
  if (strict) {
    blocker = session.maybe_emit_plan_blocker_user_input(message);
    apply = session.maybe_emit_plan_apply_user_input(message);
  }
  // A suppressed message is neither dispatched nor considered for compaction, but the questions
  // still go out and the plan state is still cleared.
  if (strict && session.should_suppress_after_synthetic_plan_block(message)) {
    auto thread = extract_thread_id(message);
    auto method = method_text(message);
    // Thread and method were copied out just above, because clearing the plan state needs them
    // after this reset.
    message = json();
    if (blocker) emit_workspace_event(session, sink, workspace_id, std::move(*blocker));
    if (apply) emit_workspace_event(session, sink, workspace_id, std::move(*apply));
    session.clear_terminal_plan_turn_state(thread, method);
    return;
  }
  // These three are read before the message is moved into the dispatch; afterwards there is
  // nothing left to extract from.
  auto method = method_text(message);
  auto thread = extract_thread_id(message);
  auto usage = extract_compaction_usage_percent(message);
  dispatch_workspace_stdout_value(session, sink, workspace_id, std::move(message), std::move(timing));
  maybe_trigger_auto_compaction(session, sink, workspace_id, method, thread, usage);
  if (blocker) emit_workspace_event(session, sink, workspace_id, std::move(*blocker));
  if (apply) emit_workspace_event(session, sink, workspace_id, std::move(*apply));
  // Comes last, once both questions are out, so the state of a finished turn lasts through all
  // steps of its message.
  session.clear_terminal_plan_turn_state(thread, method);
}

void dispatch_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                     const std::string& workspace_id, json message,
                                     std::optional<std::string> timing_json) {
  // Routes by which members are present. An id with a result or error completes a request; an id
  // with a method is a request from the child and goes out as an event; an id alone still
  // completes a request; a method alone is a notification. Without id and method the message is
  // dropped.
  if (!message.is_object()) return;
  auto id = parse_app_server_message_id(message);
  bool has_method = message.contains("method");
  bool has_result = message.contains("result");
  bool has_error = message.contains("error");
  if (id) {
    // Tested before the method, so a message with an id, a method and a result counts as a
    // response.
    if (has_result || has_error) {
      if (timing_json) merge_codex_timing_json(message, *timing_json);
      std::optional<json> late;
      session.complete_response(*id, std::move(message), &late, /*consult_timed_out=*/true);
      // complete_response can hand back a message through `late`; that one goes out as an ordinary
      // event.
      if (late) emit_workspace_event(session, sink, workspace_id, std::move(*late));
      return;
    }
    if (has_method) {
      emit_workspace_event(session, sink, workspace_id, std::move(message), std::move(timing_json));
      return;
    }
    if (timing_json) merge_codex_timing_json(message, *timing_json);
    session.complete_response(*id, std::move(message), nullptr, /*consult_timed_out=*/false);
    return;
  }
  if (has_method) emit_workspace_event(session, sink, workspace_id, std::move(message), std::move(timing_json));
}

void maybe_trigger_auto_compaction(WorkspaceSession& session, event_sink::EventSink& sink,
                                   const std::string& workspace_id, const std::optional<std::string>& method,
                                   const std::optional<std::string>& thread_id, std::optional<double> usage) {
  // Messages without a method or a valid thread id leave the compaction state untouched. A missing
  // usage value does not stop here; the session judges it.
  if (!method || !thread_id || !is_codex_thread_id(*thread_id)) return;
  if (!session.evaluate_auto_compaction(*thread_id, *method, usage, now_millis())) return;
  // `sent` speaks only for the dispatch of the request. The outcome of the compaction itself is
  // not awaited.
  auto sent = session.fire_and_forget_request("thread/compact/start", {{"threadId", *thread_id}});
  if (!sent) {
    // No request is under way after a failed send; a mark left in place would make the thread look
    // as if it were still compacting.
    session.clear_compaction_in_flight(*thread_id);
    std::fputs(fmt::format("[codex] auto compaction dispatch failed workspace={} thread={}: {}\n", workspace_id,
                           *thread_id, sent.error())
                   .c_str(),
               stderr);
    return;
  }
  double threshold = session.auto_compaction_threshold_percent();
  // Announced only after the request was sent, so a failed dispatch leaves no compacting notice
  // behind. Thread id and threshold go out in both spellings.
  emit_workspace_event(session, sink, workspace_id,
                       {{"method", "thread/compacting"},
                        {"params",
                         {{"threadId", *thread_id},
                          {"thread_id", *thread_id},
                          {"thresholdPercent", threshold},
                          {"threshold_percent", threshold},
                          {"auto", true},
                          {"manual", false}}}});
}

// ---- End reasons ---------------------------------------------------------------

namespace {

// Sets code and message only. An exit code or signal already put into the reason stays there.
void set_manual_shutdown(const WorkspaceSession& session, RuntimeEndReason& reason) {
  auto source = session.shutdown_source();
  reason.reason_code = "manual_shutdown";
  reason.message = fmt::format("[RUNTIME_ENDED] Managed runtime stopped after manual shutdown (source: {}).",
                               source ? shutdown_source_label(*source) : std::string_view("manual_shutdown"));
}

}  // namespace

RuntimeEndReason runtime_end_from_process_status(const WorkspaceSession& session, const process::ExitStatus& status) {
  RuntimeEndReason reason;
  // A signal wins over a code: signal 9 gives exit_signal "9" and no exit_code. With signal 0 and
  // a negative code both stay empty, and the message below names neither.
  if (status.signal != 0)
    reason.exit_signal = std::to_string(status.signal);
  else if (status.code >= 0)
    reason.exit_code = status.code;
  // Checked after the status was stored, so a requested stop keeps its code or signal but is not
  // called unexpected. Without such a request even code 0 is reported as an unexpected exit.
  if (session.shutdown_requested.load()) {
    set_manual_shutdown(session, reason);
    return reason;
  }
  reason.reason_code = "process_exit";
  if (reason.exit_code)
    reason.message =
        fmt::format("[RUNTIME_ENDED] Managed runtime process exited unexpectedly with code {}.", *reason.exit_code);
  else if (reason.exit_signal)
    reason.message =
        fmt::format("[RUNTIME_ENDED] Managed runtime process exited unexpectedly with signal {}.", *reason.exit_signal);
  else
    reason.message = "[RUNTIME_ENDED] Managed runtime process exited unexpectedly.";
  return reason;
}

RuntimeEndReason runtime_end_from_stdout_close_without_status(const WorkspaceSession& session) {
  RuntimeEndReason reason;
  if (session.shutdown_requested.load()) {
    set_manual_shutdown(session, reason);
  } else {
    reason.reason_code = "stdout_eof";
    reason.message =
        "[RUNTIME_ENDED] Managed runtime stdout closed before the turn reached a terminal lifecycle event.";
  }
  return reason;
}

// Gives nullopt both when the session holds no child and when the bounded wait brings no status;
// the caller treats the two alike.
std::optional<process::ExitStatus> wait_for_process_status_after_stdout_close(WorkspaceSession& session) {
  // The child stays with the session, so it is waited for outside the lock.
  auto* child = session.with_child([](std::unique_ptr<process::Child>& c) { return c.get(); });
  if (!child) return std::nullopt;
  return child->wait(core::Deadline::after(kCloseStatusWait.get()));
}

// Prefers the exit status because it says more. A child that closes stdout and exits with code 1
// within the wait is reported as process_exit with that code, not as a bare stdout_eof.
RuntimeEndReason runtime_end_from_stdout_close(WorkspaceSession& session) {
  if (auto status = wait_for_process_status_after_stdout_close(session))
    return runtime_end_from_process_status(session, *status);
  return runtime_end_from_stdout_close_without_status(session);
}

// ---- Timing -------------------------------------------------------------------

namespace {

// The pointer leads into `message`, so it is valid only while that message lives unchanged.
const json* item_of(const json& message) {
  const std::string* method = app_server::method_of(message);
  if (!method || (*method != "item/started" && *method != "item/updated" && *method != "item/completed"))
    return nullptr;
  const json* params = member(message, "params");
  const json* item = params ? member(*params, "item") : nullptr;
  return item && item->is_object() ? item : nullptr;
}

}  // namespace

bool is_tool_event(const json& message) {
  const json* item = item_of(message);
  if (!item) return false;
  const json* kind = member(*item, "type");
  // "kind" is read only if "type" is missing. A "type" that is not a string leaves the text empty,
  // and the decision falls to the name keys below.
  if (!kind) kind = member(*item, "kind");
  std::string text;
  if (kind && kind->is_string()) {
    text = kind->get<std::string>();
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A substring is enough: "mcpToolCall" and "function_call" both match after lowercasing.
  if (text.find("tool") != std::string::npos || text.find("call") != std::string::npos) return true;
  for (auto key : {"tool", "toolName", "tool_name"}) {
    const json* v = member(*item, key);
    if (v && v->is_string()) return true;
  }
  return false;
}

bool is_assistant_item_event(const json& message) {
  const json* item = item_of(message);
  if (!item) return false;
  const json* kind = member(*item, "type");
  if (!kind) kind = member(*item, "kind");
  if (!kind || !kind->is_string()) return false;
  std::string text;
  // Case, dashes and underscores are dropped before an exact comparison, so "agentMessage",
  // "agent_message" and "agent-message" all become "agentmessage". Unlike in is_tool_event, a
  // longer name that merely contains it does not match.
  for (char c : kind->get_ref<const std::string&>())
    if (c != '-' && c != '_') text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "assistantmessage" || text == "agentmessage";
}

bool has_agent_message_text_delta(const json& message) {
  const std::string* method = app_server::method_of(message);
  if (!method || *method != "item/agentMessage/delta") return false;
  const json* params = member(message, "params");
  if (!params) return false;
  const json* delta = member(*params, "delta");
  if (!delta) delta = member(*params, "text");
  // A delta of spaces or line breaks alone does not count as text.
  return delta && delta->is_string() && !unicode::trim(delta->get_ref<const std::string&>()).empty();
}

void merge_codex_timing_json(json& message, std::string_view timing_json) {
  if (!message.is_object()) return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  // Timing text that does not parse to an object leaves the message as it was.
  auto timing = types::parse_json_text(timing_json);
  if (!timing || !timing->is_object()) return;
  auto existing = params->find(kTimingKey);
  if (existing != params->end() && existing->is_object()) {
    // New values win and other keys stay: {"a":1,"b":2} merged with {"b":3} becomes {"a":1,"b":3}.
    for (auto& [key, value] : timing->items()) (*existing)[key] = std::move(value);
  } else {
    (*params)[std::string(kTimingKey)] = std::move(*timing);
  }
}

}  // namespace tolvex::backend::app_server
