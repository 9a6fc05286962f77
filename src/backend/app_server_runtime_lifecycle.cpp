/*
 * Turns a managed child process into a stream of workspace events. Three detached tasks share the
 * work: one reads stdout as JSON lines, one reads stderr as text, and one polls for the exit. A
 * stdout value passes through the session's interceptors and trackers, then completes a pending
 * request, goes out as an event or is dropped. The stdout task and the waiter can both notice the
 * end and both report it through the session's handle_runtime_end; the runtime_end_emitted flag
 * tells the waiter that only reaping is left. The remaining code words the end reasons and adds
 * timing data to events.
 */
#include "backend/app_server_runtime_lifecycle.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/executor.h"
#include "backend/app_server_ids.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::backend::app_server::runtime_lifecycle {

using nlohmann::json;

namespace {

// Pause between two status checks once stdout has closed. The wait checks its deadline before it
// sleeps, so it can outlast kCloseStatusWait by about one such step.
constexpr core::Duration kCloseStatusStep{25};

// Gives nullopt for a non-object, a missing method and a method that is not a string, so callers
// can compare names without type checks. A plain response, which has an id but no method, also
// ends up here as nullopt.
std::optional<std::string> method_text(const json& message) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find("method");
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}


// Owns the read end of the pipe through the reader and runs until that pipe ends. A line that is
// not JSON is reported as a codex/parseError event with its raw text, and reading goes on, so one
// stray print from the child does not end the session.
void run_stdout_task(std::shared_ptr<WorkspaceSession> session, core::UniqueFd fd, std::string workspace_id,
                     SinkPtr sink) {
  // Lines end up inside JSON events, and nlohmann::json by default throws when it dumps a string
  // that is not valid UTF-8, hence the lossy mode.
  process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
  for (;;) {
    auto line = reader.next_line();
    if (!line) {
      RuntimeEndReason reason;
      // End of file alone does not say why the child stopped, so this path first gives the exit
      // status a moment to arrive. A read error is reported at once under its own code.
      if (line.error() == process::LineEnd::Eof) {
        reason = runtime_end_from_stdout_close(*session);
      } else {
        reason.reason_code = "stdout_read_failed";
        reason.message = "[RUNTIME_ENDED] Managed runtime stdout reader failed: read error on the stdout pipe";
      }
      // Report before killing. In the other order the waiter could see the SIGKILL sent below and
      // report that as the cause of the end.
      session->handle_runtime_end(*sink, reason);
      // Nothing more can be read from it: a child that lives on without stdout
      // would only hold its resources.
      kill_child_group_and_reap(*session);
      return;
    }
    if (unicode::trim(*line).empty()) continue;
    auto parsed = types::parse_json_text(*line);
    if (!parsed) {
      json message = {{"method", "codex/parseError"},
                      {"params", {{"error", parsed.error()}, {"raw", std::move(*line)}}}};
      sink->emit_app_server_event({workspace_id, std::move(message)});
      continue;
    }
    process_workspace_stdout_value(*session, *sink, workspace_id, std::move(*parsed));
  }
}

// Reports no runtime end when the pipe closes or fails, because a closed stderr does not prove
// that the process is gone; the stdout task and the waiter decide that. It needs no session and so
// does not keep one alive.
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

// Polls for the exit instead of blocking. Each round borrows the child for a single try_wait and
// sleeps outside with_child. The task returns once an end is known and the child is reaped or
// released, or once it has reported an end itself.
void run_waiter_task(std::shared_ptr<WorkspaceSession> session, SinkPtr sink) {
  for (;;) {
    if (session->runtime_end_emitted.load()) {
      // The stdout task reported first; still reap the child when it ends.
      auto done = session->with_child([](std::unique_ptr<process::Child>& child) {
        return !child || child->try_wait().has_value();
      });
      if (done) return;
      std::this_thread::sleep_for(kExitPollPeriod.get());
      continue;
    }
    Result<std::optional<process::ExitStatus>> status =
        session->with_child([](std::unique_ptr<process::Child>& child) -> Result<std::optional<process::ExitStatus>> {
          // A released child counts as an error here because no end was reported yet, so somebody
          // still has to be told. In the branch above the same state just means there is nothing
          // left to reap.
          if (!child) return std::unexpected(std::string("the child process was released"));
          return child->try_wait();
        });
    if (!status) {
      RuntimeEndReason reason;
      reason.reason_code = "process_wait_failed";
      reason.message = "[RUNTIME_ENDED] Failed to read managed runtime process status: " + status.error();
      session->handle_runtime_end(*sink, reason);
      return;
    }
    // Two layers: the outer result is known to be good by now, and the inner optional is empty
    // while the child still runs. Hence the double dereference for the exit status.
    if (*status) {
      session->handle_runtime_end(*sink, runtime_end_from_process_status(*session, **status));
      return;
    }
    std::this_thread::sleep_for(kExitPollPeriod.get());
  }
}

}  // namespace

// Stops the child together with the processes in its group, so helpers it started there do not
// outlive it. The Child object stays in the session, which lets the waiter go on polling it for
// the exit status.
void kill_child_group_and_reap(WorkspaceSession& session) {
  session.with_child([](std::unique_ptr<process::Child>& child) {
    if (!child) return;
    pid_t group = child->pgid();
    // A negative pid addresses a whole group: with group 4200 this is kill(-4200, SIGKILL). The
    // guard matters, since kill(-1) would signal every process we may signal and kill(0) our own
    // group. Signal 0 sends nothing and only tests that the group can be signalled.
    if (group > 1 && ::kill(-group, 0) == 0) ::kill(-group, SIGKILL);
    // Runs even if the group was skipped above, so the direct child is killed in that case too.
    child->kill();
  });
}

// Takes over both pipe ends; after this call they belong to the reader tasks. The stdout and
// waiter tasks each hold a reference to the session, so it lives at least as long as they do.
void spawn_workspace_session_runtime_tasks(const std::shared_ptr<WorkspaceSession>& session, core::UniqueFd stdout_fd,
                                           core::UniqueFd stderr_fd, std::string workspace_id, SinkPtr sink) {
  // std::function wants copyable tasks: the pipe ends travel in shared holders.
  auto out = std::make_shared<core::UniqueFd>(std::move(stdout_fd));
  auto err = std::make_shared<core::UniqueFd>(std::move(stderr_fd));
  // This capture copies workspace_id because the stderr task below moves it away. Likewise sink is
  // moved only into the last task, so keep that order when adding another one.
  core::spawn_detached("codex-stdout", [session, out, id = workspace_id, sink]() mutable {
    run_stdout_task(std::move(session), std::move(*out), std::move(id), std::move(sink));
  });
  core::spawn_detached("codex-stderr", [err, id = std::move(workspace_id), sink]() mutable {
    run_stderr_task(std::move(*err), std::move(id), std::move(sink));
  });
  core::spawn_detached("codex-waiter", [session, sink = std::move(sink)]() mutable {
    run_waiter_task(std::move(session), std::move(sink));
  });
}

// Offers the message to the background thread named in it and sends it to the sink only if it is
// not claimed there. A message without a thread id goes straight to the sink. The routing call
// gets the message without a move, as it is still needed when the claim fails.
void emit_workspace_event(WorkspaceSession& session, event_sink::EventSink& sink, const std::string& workspace_id,
                          json message) {
  if (session.has_background_threads()) {
    if (auto thread = extract_thread_id(message)) {
      if (session.route_to_background_thread(*thread, message)) return;
    }
  }
  sink.emit_app_server_event({workspace_id, std::move(message)});
}

// Order matters throughout: the interceptors may replace the message, the trackers then see the
// replacement, and timing is added last. The message is moved into the dispatch, so whatever is
// needed later has to be read from it before that.
void process_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                    const std::string& workspace_id, json message) {
  // Taken before any other work, so that time spent in the handlers below does not count as
  // latency of the child.
  std::uint64_t received_at = now_millis();
  if (auto replaced = session.intercept_request_user_input_if_needed(message)) message = std::move(*replaced);
  // Works on the outcome of the first interceptor, not on the line as it was read.
  if (auto replaced = session.intercept_plan_repo_mutation_if_needed(message)) message = std::move(*replaced);
  session.track_plan_turn_state(message);
  session.record_runtime_event_activity(message);
  if (session.has_resume_pending_watches()) {
    auto thread = extract_thread_id(message);
    auto turn = extract_turn_id(message);
    auto method = method_text(message);
    session.clear_resume_pending_watch(thread, turn, method);
  }
  if (auto manager = session.runtime_manager()) manager->handle_codex_runtime_event(session, message);
  session.enrich_codex_turn_timing(message, received_at);
  // Both prompts are derived while the message is still intact but are sent after it, so a
  // listener sees the event first and the question it leads to second.
  auto blocker = session.maybe_emit_plan_blocker_user_input(message);
  auto apply = session.maybe_emit_plan_apply_user_input(message);
  // Suppression drops only the message itself. The synthetic prompts still go out and the plan
  // state is still cleared, but dispatch and auto compaction are skipped.
  if (session.should_suppress_after_synthetic_plan_block(message)) {
    auto thread = extract_thread_id(message);
    auto method = method_text(message);
    message = json();
    if (blocker) emit_workspace_event(session, sink, workspace_id, std::move(*blocker));
    if (apply) emit_workspace_event(session, sink, workspace_id, std::move(*apply));
    session.clear_terminal_plan_turn_state(thread, method);
    return;
  }
  // Read now, because the dispatch below consumes the message and these values are used after it.
  auto method = method_text(message);
  auto thread = extract_thread_id(message);
  auto usage = app_server_auto_compaction::extract_compaction_usage_percent(message);
  dispatch_workspace_stdout_value(session, sink, workspace_id, std::move(message));
  // Comes after the dispatch so that a thread/compacting event follows the event that caused it.
  maybe_trigger_auto_compaction(session, sink, workspace_id, method, thread, usage);
  if (blocker) emit_workspace_event(session, sink, workspace_id, std::move(*blocker));
  if (apply) emit_workspace_event(session, sink, workspace_id, std::move(*apply));
  session.clear_terminal_plan_turn_state(thread, method);
}

// Sorts by shape. An id with a result or error answers one of our requests; an id with a method is
// a request from the child and goes out as an event; a method alone is a notification and goes out
// too. With neither id nor method the message is dropped.
void dispatch_workspace_stdout_value(WorkspaceSession& session, event_sink::EventSink& sink,
                                     const std::string& workspace_id, json message) {
  if (!message.is_object()) return;
  auto id = parse_app_server_message_id(message);
  bool has_method = message.contains("method");
  bool has_result = message.contains("result");
  bool has_error = message.contains("error");
  if (id) {
    // Tested before the method, so a message that has both a result and a method counts as a
    // response.
    if (has_result || has_error) {
      // Filled by complete_response when the answer should still be shown as an event; otherwise
      // it stays empty and nothing is emitted.
      std::optional<json> late;
      session.complete_response(*id, std::move(message), &late, /*consult_timed_out=*/true);
      if (late) emit_workspace_event(session, sink, workspace_id, std::move(*late));
      return;
    }
    if (has_method) {
      emit_workspace_event(session, sink, workspace_id, std::move(message));
      return;
    }
    // An id and nothing else still completes the request, but without the lookup among timed-out
    // requests and without a late event.
    session.complete_response(*id, std::move(message), nullptr, /*consult_timed_out=*/false);
    return;
  }
  if (has_method) emit_workspace_event(session, sink, workspace_id, std::move(message));
}

// Needs a method and a Codex thread id; usage may be empty and is passed on that way, leaving the
// decision to the session. The event at the end says that the request was sent, not that
// compaction has finished.
void maybe_trigger_auto_compaction(WorkspaceSession& session, event_sink::EventSink& sink,
                                   const std::string& workspace_id, const std::optional<std::string>& method,
                                   const std::optional<std::string>& thread_id, std::optional<double> usage) {
  if (!method || !thread_id || !app_server_auto_compaction::is_codex_thread_id(*thread_id)) return;
  if (!session.evaluate_auto_compaction(*thread_id, *method, usage, now_millis())) return;
  auto sent = session.fire_and_forget_request("thread/compact/start", {{"threadId", *thread_id}});
  if (!sent) {
    // No compaction is running after a failed send, so the in-flight mark must not stay behind for
    // this thread.
    session.clear_compaction_in_flight(*thread_id);
    std::fputs(fmt::format("[codex] auto compaction dispatch failed workspace={} thread={}: {}\n", workspace_id,
                           *thread_id, sent.error())
                   .c_str(),
               stderr);
    return;
  }
  double threshold = session.auto_compaction_threshold_percent();
  // The thread id and the threshold are sent under both camelCase and snake_case keys with equal
  // values. Change them in pairs.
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

// Sets only the code and the message, so an exit code or signal already stored in the reason
// survives. Without a recorded source the text names "manual_shutdown".
void set_manual_shutdown(const WorkspaceSession& session, RuntimeEndReason& reason) {
  auto source = session.shutdown_source();
  reason.reason_code = "manual_shutdown";
  reason.message = fmt::format("[RUNTIME_ENDED] Managed runtime stopped after manual shutdown (source: {}).",
                               source ? shutdown_source_label(*source) : std::string_view("manual_shutdown"));
}

}  // namespace

// A signal takes precedence over an exit code, and a negative code with no signal leaves both
// fields empty. Signal 9 gives process_exit with exit_signal "9"; if a shutdown was requested, the
// same status gives manual_shutdown and still carries the "9".
RuntimeEndReason runtime_end_from_process_status(const WorkspaceSession& session, const process::ExitStatus& status) {
  RuntimeEndReason reason;
  if (status.signal != 0)
    reason.exit_signal = std::to_string(status.signal);
  else if (status.code >= 0)
    reason.exit_code = status.code;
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

// For the case where stdout closed but no status came in time. Exit code and signal stay empty,
// and a requested shutdown again outranks the stdout_eof reason.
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

// Checks the status before the deadline, so a child that is already gone is answered without a
// sleep and there is one last check after the final pause. A released child looks the same as a
// running one here and is waited for until the deadline.
std::optional<process::ExitStatus> wait_for_process_status_after_stdout_close(WorkspaceSession& session) {
  auto deadline = core::Deadline::after(kCloseStatusWait.get());
  for (;;) {
    auto status = session.with_child([](std::unique_ptr<process::Child>& child) -> std::optional<process::ExitStatus> {
      if (!child) return std::nullopt;
      return child->try_wait();
    });
    if (status) return status;
    if (deadline.expired()) return std::nullopt;
    std::this_thread::sleep_for(kCloseStatusStep);
  }
}

RuntimeEndReason runtime_end_from_stdout_close(WorkspaceSession& session) {
  if (auto status = wait_for_process_status_after_stdout_close(session))
    return runtime_end_from_process_status(session, *status);
  return runtime_end_from_stdout_close_without_status(session);
}

// ---- Timing -------------------------------------------------------------------

namespace {

// The returned pointer refers into message, so it is valid only while that object lives and is not
// changed. Events other than the three item methods give nullptr.
const json* item_of(const json& message) {
  auto method = method_text(message);
  if (!method || (*method != "item/started" && *method != "item/updated" && *method != "item/completed"))
    return nullptr;
  const json* params = app_server::json_member(message, "params");
  const json* item = params ? app_server::json_member(*params, "item") : nullptr;
  return item && item->is_object() ? item : nullptr;
}

}  // namespace

// Matches loosely by substring: "mcpToolCall" becomes "mcptoolcall" and counts. If the type gives
// no match, a string under one of the tool name keys is enough. The kind key is read only when no
// type is found, not when the type is of the wrong kind.
bool is_tool_event(const json& message) {
  const json* item = item_of(message);
  if (!item) return false;
  const json* kind = app_server::json_member(*item, "type");
  if (!kind) kind = app_server::json_member(*item, "kind");
  std::string text;
  if (kind && kind->is_string()) {
    text = kind->get<std::string>();
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (text.find("tool") != std::string::npos || text.find("call") != std::string::npos) return true;
  for (auto key : {"tool", "toolName", "tool_name"}) {
    const json* v = app_server::json_member(*item, key);
    if (v && v->is_string()) return true;
  }
  return false;
}

// Drops dashes and underscores and lowers the case, so "agent_message", "agent-message" and
// "agentMessage" all compare as "agentmessage". Unlike the tool test, the whole word has to match.
bool is_assistant_item_event(const json& message) {
  const json* item = item_of(message);
  if (!item) return false;
  const json* kind = app_server::json_member(*item, "type");
  if (!kind) kind = app_server::json_member(*item, "kind");
  if (!kind || !kind->is_string()) return false;
  std::string text;
  for (char c : kind->get_ref<const std::string&>())
    if (c != '-' && c != '_') text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "assistantmessage" || text == "agentmessage";
}

// A delta made up of whitespace, such as a lone newline, gives false, as does an empty one. The
// text key is consulted only if there is no delta key.
bool has_agent_message_text_delta(const json& message) {
  auto method = method_text(message);
  if (!method || *method != "item/agentMessage/delta") return false;
  const json* params = app_server::json_member(message, "params");
  if (!params) return false;
  const json* delta = app_server::json_member(*params, "delta");
  if (!delta) delta = app_server::json_member(*params, "text");
  return delta && delta->is_string() && !unicode::trim(delta->get_ref<const std::string&>()).empty();
}

// Writes a snapshot of the turn's marks into params.tolvexTiming. A message without a params
// object is left as it is; marks not reached yet appear as null rather than being left out.
void attach_codex_timing_to_event(json& message, const CodexTurnTimingState& s, std::uint64_t stdout_ms) {
  if (!message.is_object()) return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  auto time = [](const std::optional<TimingMark>& m) { return m ? json(m->at_ms) : json(nullptr); };
  auto name = [](const std::optional<TimingMark>& m) { return m && m->method ? json(*m->method) : json(nullptr); };
  // Null if either end is missing. The times are unsigned, so a later time of 1000 against an
  // earlier one of 1200 gives 0 here instead of wrapping to a huge number.
  auto diff = [](std::optional<std::uint64_t> later, std::optional<std::uint64_t> earlier) {
    if (!later || !earlier) return json(nullptr);
    return json(*later > *earlier ? *later - *earlier : 0);
  };
  auto at = [](const std::optional<TimingMark>& m) {
    return m ? std::optional<std::uint64_t>(m->at_ms) : std::nullopt;
  };
  auto response = s.turn_start_response_received_at_ms;
  // Every key is there in every snapshot: copying a finished object clones
  // its tree without the comparisons and rebalancing of 40 insertions.
  static const json kShape = [] {
    // Built on the first call only, and C++ makes other threads wait for that. A key that is
    // assigned below but missing here still works, since operator[] inserts it; it merely costs an
    // insertion each time.
    json shape = json::object();
    for (const char* key :
         {"source", "turnStartRequestStartedAtMs", "turnStartResponseReceivedAtMs", "firstRuntimeEventReceivedAtMs",
          "firstStreamEventReceivedAtMs", "firstReasoningEventReceivedAtMs", "firstAssistantItemEventReceivedAtMs",
          "firstAgentMessageEventReceivedAtMs", "firstToolEventReceivedAtMs", "firstTextDeltaReceivedAtMs",
          "stdoutReceivedAtMs", "turnStartRequestToResponseMs", "turnStartResponseToFirstStreamEventMs",
          "turnStartResponseToFirstRuntimeEventMs", "turnStartResponseToFirstTextDeltaMs",
          "firstRuntimeEventToFirstTextDeltaMs", "firstRuntimeEventToFirstAssistantItemEventMs",
          "firstAssistantItemEventToFirstTextDeltaMs", "turnStartResponseToThisEventMs", "firstStreamEventMethod",
          "firstRuntimeEventMethod", "firstReasoningEventMethod", "firstAssistantItemEventMethod",
          "firstAgentMessageEventMethod", "firstToolEventMethod", "firstTextDeltaMethod",
          "eventCountBeforeFirstTextDelta", "reasoningEventCountBeforeFirstTextDelta",
          "toolEventCountBeforeFirstTextDelta", "methodsBeforeFirstTextDelta"})
      shape[key] = nullptr;
    shape["source"] = "codex-app-server";
    return shape;
  }();
  json t = kShape;
  t["turnStartRequestStartedAtMs"] = s.turn_start_request_started_at_ms;
  t["turnStartResponseReceivedAtMs"] = response ? json(*response) : json(nullptr);
  t["firstRuntimeEventReceivedAtMs"] = time(s.first_runtime_event);
  t["firstStreamEventReceivedAtMs"] = time(s.first_stream_event);
  t["firstReasoningEventReceivedAtMs"] = time(s.first_reasoning_event);
  t["firstAssistantItemEventReceivedAtMs"] = time(s.first_assistant_item_event);
  t["firstAgentMessageEventReceivedAtMs"] = time(s.first_agent_message_event);
  t["firstToolEventReceivedAtMs"] = time(s.first_tool_event);
  t["firstTextDeltaReceivedAtMs"] = time(s.first_text_delta);
  t["stdoutReceivedAtMs"] = stdout_ms;
  // Example: request at 1000, response at 1250 and first text delta at 1900 give 250 for this key
  // and 650 from response to first delta.
  t["turnStartRequestToResponseMs"] = diff(response, s.turn_start_request_started_at_ms);
  t["turnStartResponseToFirstStreamEventMs"] = diff(at(s.first_stream_event), response);
  t["turnStartResponseToFirstRuntimeEventMs"] = diff(at(s.first_runtime_event), response);
  t["turnStartResponseToFirstTextDeltaMs"] = diff(at(s.first_text_delta), response);
  t["firstRuntimeEventToFirstTextDeltaMs"] = diff(at(s.first_text_delta), at(s.first_runtime_event));
  t["firstRuntimeEventToFirstAssistantItemEventMs"] =
      diff(at(s.first_assistant_item_event), at(s.first_runtime_event));
  t["firstAssistantItemEventToFirstTextDeltaMs"] = diff(at(s.first_text_delta), at(s.first_assistant_item_event));
  // Measured to the arrival of this very event, so unlike the gaps between first marks it changes
  // from event to event.
  t["turnStartResponseToThisEventMs"] = diff(stdout_ms, response);
  t["firstStreamEventMethod"] = name(s.first_stream_event);
  t["firstRuntimeEventMethod"] = name(s.first_runtime_event);
  t["firstReasoningEventMethod"] = name(s.first_reasoning_event);
  t["firstAssistantItemEventMethod"] = name(s.first_assistant_item_event);
  t["firstAgentMessageEventMethod"] = name(s.first_agent_message_event);
  t["firstToolEventMethod"] = name(s.first_tool_event);
  t["firstTextDeltaMethod"] = name(s.first_text_delta);
  t["eventCountBeforeFirstTextDelta"] = s.event_count_before_first_text_delta;
  t["reasoningEventCountBeforeFirstTextDelta"] = s.reasoning_event_count_before_first_text_delta;
  t["toolEventCountBeforeFirstTextDelta"] = s.tool_event_count_before_first_text_delta;
  t["methodsBeforeFirstTextDelta"] = s.methods_before_first_text_delta;
  // Merges into an object that is already there: the keys above overwrite theirs, and foreign keys
  // are kept. A tolvexTiming that is not an object is replaced as a whole.
  auto existing = params->find("tolvexTiming");
  if (existing != params->end() && existing->is_object()) {
    for (auto& [key, value] : t.items()) (*existing)[key] = std::move(value);
  } else {
    (*params)["tolvexTiming"] = std::move(t);
  }
}

}  // namespace tolvex::backend::app_server::runtime_lifecycle
