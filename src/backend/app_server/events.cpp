/*
 * Builds the JSON that reports turn timing, stalled turns, late replies to turn starts and the end
 * of a runtime, and tracks which threads have a turn running. apply_runtime_event_activity keeps
 * the map of active turns from the message stream; when the runtime ends,
 * collect_runtime_end_context condenses that map with the timed-out requests and background
 * threads, and build_runtime_ended_event writes the result. TurnTimingText prepares the fixed part
 * of the timing text once, and for_message fills in the values of one message. Nothing here locks,
 * so the caller must keep the maps unchanged during a call.
 */
#include "backend/app_server/events.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "backend/app_server/ids.h"
#include "core/unicode.h"
#include "types/json_writer.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

std::string_view ResumePendingTrigger::source() const {
  return kind == ResumeTriggerKind::UserInput ? "user-input-resume" : "queue-fusion-cutover";
}
std::string_view ResumePendingTrigger::stage() const {
  return kind == ResumeTriggerKind::UserInput ? "resume-pending" : "fusion-resume-pending";
}
std::string_view ResumePendingTrigger::reason_code() const {
  return kind == ResumeTriggerKind::UserInput ? "resume_timeout" : "fusion_resume_timeout";
}
// Both openings end in "within " with the space, so the time limit can be appended directly.
std::string_view ResumePendingTrigger::message_opening() const {
  return kind == ResumeTriggerKind::UserInput
             ? "[TURN_STALLED] User input was submitted, but Codex did not resume within "
             : "[TURN_STALLED] Queue fusion switched to a successor run, but Codex did not resume within ";
}

namespace {

void append_u64(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion always fits and the error code needs
  // no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, end);
}

}  // namespace

// Writes the JSON by hand with two values left out, the ones that differ per message. The text is
// therefore not valid JSON until for_message completes it. The state is read only here: marks set
// afterwards need a new object. Keys are in alphabetical order, and turnStartResponseToThisEventMs
// must remain last because for_message fills its value in just before the closing brace.
TurnTimingText::TurnTimingText(const CodexTurnTimingState& s) : response_ms_(s.turn_start_response_received_at_ms) {
  using Ms = std::optional<std::uint64_t>;
  auto at = [](const std::optional<TimingMark>& m) { return m ? Ms(m->at_ms) : std::nullopt; };
  // A difference needs both times and never goes below 0.
  auto diff = [](Ms later, Ms earlier) -> Ms {
    if (!later || !earlier) return std::nullopt;
    return *later > *earlier ? *later - *earlier : 0;
  };
  std::string& out = text_;
  out.reserve(1280);
  out += '{';
  auto key = [&](std::string_view name) {  // plain ASCII names
    // Only the opening brace is present before the first key, so a size of 1 means no comma. Names
    // are not escaped and must need no escaping.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  auto number = [&](std::string_view name, Ms value) {
    key(name);
    if (value)
      append_u64(out, *value);
    else
      out += "null";
  };
  auto method = [&](std::string_view name, const std::optional<TimingMark>& m) {
    key(name);
    // A mark can exist without a method name; its time is still written while the method becomes
    // null.
    if (m && m->method)
      types::append_json_string(out, *m->method);
    else
      out += "null";
  };
  auto response = s.turn_start_response_received_at_ms;
  const Ms runtime = at(s.first_runtime_event), stream = at(s.first_stream_event),
           assistant = at(s.first_assistant_item_event), text_delta = at(s.first_text_delta);
  number("eventCountBeforeFirstTextDelta", s.event_count_before_first_text_delta);
  method("firstAgentMessageEventMethod", s.first_agent_message_event);
  number("firstAgentMessageEventReceivedAtMs", at(s.first_agent_message_event));
  method("firstAssistantItemEventMethod", s.first_assistant_item_event);
  number("firstAssistantItemEventReceivedAtMs", assistant);
  number("firstAssistantItemEventToFirstTextDeltaMs", diff(text_delta, assistant));
  method("firstReasoningEventMethod", s.first_reasoning_event);
  number("firstReasoningEventReceivedAtMs", at(s.first_reasoning_event));
  method("firstRuntimeEventMethod", s.first_runtime_event);
  number("firstRuntimeEventReceivedAtMs", runtime);
  number("firstRuntimeEventToFirstAssistantItemEventMs", diff(assistant, runtime));
  number("firstRuntimeEventToFirstTextDeltaMs", diff(text_delta, runtime));
  method("firstStreamEventMethod", s.first_stream_event);
  number("firstStreamEventReceivedAtMs", stream);
  method("firstTextDeltaMethod", s.first_text_delta);
  number("firstTextDeltaReceivedAtMs", text_delta);
  method("firstToolEventMethod", s.first_tool_event);
  number("firstToolEventReceivedAtMs", at(s.first_tool_event));
  key("methodsBeforeFirstTextDelta");
  out += '[';
  for (std::size_t i = 0; i < s.methods_before_first_text_delta.size(); ++i) {
    if (i > 0) out += ',';
    types::append_json_string(out, s.methods_before_first_text_delta[i]);
  }
  out += ']';
  number("reasoningEventCountBeforeFirstTextDelta", s.reasoning_event_count_before_first_text_delta);
  key("source");
  out += "\"codex-app-server\"";
  key("stdoutReceivedAtMs");
  // Remembers the position just after the colon, where for_message inserts the time. The next key
  // adds its own comma, so nothing may be written in between.
  stdout_at_ = out.size();
  number("toolEventCountBeforeFirstTextDelta", s.tool_event_count_before_first_text_delta);
  number("turnStartRequestStartedAtMs", s.turn_start_request_started_at_ms);
  number("turnStartRequestToResponseMs", diff(response, s.turn_start_request_started_at_ms));
  number("turnStartResponseReceivedAtMs", response);
  number("turnStartResponseToFirstRuntimeEventMs", diff(runtime, response));
  number("turnStartResponseToFirstStreamEventMs", diff(stream, response));
  number("turnStartResponseToFirstTextDeltaMs", diff(text_delta, response));
  key("turnStartResponseToThisEventMs");
  out += '}';
}

// Completes the prepared text for one message. With a response received at 1200 and stdout_ms of
// 1500, it inserts 1500 at the first gap and 300 at the second.
std::string TurnTimingText::for_message(std::uint64_t stdout_ms) const {
  std::string out;
  // The two inserted numbers take at most 40 characters together, so the string does not have to
  // grow again.
  out.reserve(text_.size() + 48);
  out.append(text_, 0, stdout_at_);
  append_u64(out, stdout_ms);
  // Copies from the first gap up to, but not including, the closing brace, which is put back after
  // the last value.
  out.append(text_, stdout_at_, text_.size() - 1 - stdout_at_);
  // Without a response time the difference is null; a message read before the response gives 0
  // instead of wrapping.
  if (response_ms_)
    append_u64(out, stdout_ms > *response_ms_ ? stdout_ms - *response_ms_ : 0);
  else
    out += "null";
  out += '}';
  return out;
}

// Identifies one run of the child, for example "pid:412:startedAt:1700". The start time tells two
// runs apart when the system reuses a process id.
std::string runtime_generation(std::optional<std::uint32_t> process_id, std::uint64_t started_at_ms) {
  return "pid:" + (process_id ? std::to_string(*process_id) : std::string("unknown")) +
         ":startedAt:" + std::to_string(started_at_ms);
}


namespace {

// Accepts an object with a string "message" or a bare string; other shapes give none.
std::optional<std::string> error_text(const json& error) {
  if (const json* m = member(error, "message"); m && m->is_string()) return m->get<std::string>();
  if (error.is_string()) return error.get<std::string>();
  return std::nullopt;
}

// Stores the value under both spellings, so that readers of either style find it. The two must
// stay equal, which is why fields are set through here.
void twice(json& params, const char* camel, const char* snake, const json& value) {
  params[camel] = value;
  params[snake] = value;
}

}  // namespace

std::optional<std::string> response_error_message(const json& message) {
  if (const json* error = member(message, "error")) {
    // An error without readable text does not end the search:
    // {"error":{"code":5},"result":{"error":"busy"}} gives "busy".
    if (auto text = error_text(*error)) return text;
  }
  if (const json* result = member(message, "result")) {
    if (const json* error = member(*result, "error")) return error_text(*error);
  }
  return std::nullopt;
}

// Keeps at most one turn per thread: a new start replaces the earlier entry, and a completion or
// error removes the thread's entry without comparing turn ids. Other methods, and messages without
// a thread id, leave the map as it was.
void apply_runtime_event_activity(std::map<std::string, std::string>& active_turns, const json& message) {
  const json* method = member(message, "method");
  if (!method || !method->is_string()) return;
  const auto& name = method->get_ref<const std::string&>();
  bool started = name == "turn/started";
  if (!started && name != "turn/completed" && name != "turn/error") return;
  auto thread_id = extract_thread_id(message);
  if (!thread_id) return;
  if (started)
    active_turns.insert_or_assign(std::move(*thread_id), extract_turn_id(message).value_or(""));
  else
    active_turns.erase(*thread_id);
}

// Gathers who is affected when the runtime ends. With active turns a:"t1" and b:"", background
// threads b and c, and a timed-out request of a, the threads are a, b, c and the only turn is t1.
// The set removes duplicates and gives a sorted order.
RuntimeEndContext collect_runtime_end_context(const std::map<std::string, std::string>& active_turns,
                                              const std::map<std::uint64_t, TimedOutRequest>& timed_out,
                                              const std::vector<std::string>& background_thread_ids) {
  RuntimeEndContext context;
  std::set<std::string> threads;
  for (const auto& [thread, turn] : active_turns) {
    threads.insert(thread);
    auto trimmed = unicode::trim(turn);
    // A blank turn id cannot be reported as a turn, but its thread was already added above.
    if (!trimmed.empty()) context.active_turns.emplace_back(thread, std::string(trimmed));
  }
  for (const auto& id : background_thread_ids) threads.insert(id);
  // Requests that belong to no thread add nothing.
  for (const auto& [id, request] : timed_out)
    if (request.thread_id) threads.insert(*request.thread_id);
  context.affected_thread_ids.assign(threads.begin(), threads.end());
  // active_turns is a map, so the pairs are already in thread order.
  for (const auto& [thread, turn] : context.active_turns) context.affected_turn_ids.push_back(turn);
  // Taken from the map, not from the filtered pairs, so a thread whose turn id is unknown still
  // counts as a lease.
  context.had_active_lease = !active_turns.empty();
  return context;
}

// Absent optional values are written as null rather than left out, so the set of keys is the same
// for each event.
json build_runtime_ended_event(std::string_view workspace_id, std::string_view reason_code, std::string_view message,
                               std::optional<std::int32_t> exit_code, const std::optional<std::string>& exit_signal,
                               std::optional<std::string_view> shutdown_source_label,
                               std::string_view generation, std::optional<std::uint32_t> process_id,
                               std::uint64_t started_at_ms, const RuntimeEndContext& context,
                               std::uint32_t pending_request_count) {
  json params = json::object();
  twice(params, "workspaceId", "workspace_id", workspace_id);
  twice(params, "reasonCode", "reason_code", reason_code);
  // A single word reads the same in both spellings, so it is set once.
  params["message"] = message;
  twice(params, "exitCode", "exit_code", exit_code ? json(*exit_code) : json(nullptr));
  twice(params, "exitSignal", "exit_signal", exit_signal ? json(*exit_signal) : json(nullptr));
  twice(params, "shutdownSource", "shutdown_source",
        shutdown_source_label ? json(*shutdown_source_label) : json(nullptr));
  twice(params, "runtimeGeneration", "runtime_generation", generation);
  twice(params, "runtimeProcessId", "runtime_process_id", process_id ? json(*process_id) : json(nullptr));
  twice(params, "runtimeStartedAtMs", "runtime_started_at_ms", started_at_ms);
  twice(params, "affectedThreadIds", "affected_thread_ids", context.affected_thread_ids);
  twice(params, "affectedTurnIds", "affected_turn_ids", context.affected_turn_ids);
  json turns = json::array();
  for (const auto& [thread, turn] : context.active_turns)
    turns.push_back({{"threadId", thread}, {"thread_id", thread}, {"turnId", turn}, {"turn_id", turn}});
  twice(params, "affectedActiveTurns", "affected_active_turns", turns);
  twice(params, "pendingRequestCount", "pending_request_count", pending_request_count);
  twice(params, "hadActiveLease", "had_active_lease", context.had_active_lease);
  return {{"method", "runtime/ended"}, {"params", std::move(params)}};
}

// The reason code, stage and source have the forms that ResumePendingTrigger supplies, but other
// values pass through unchanged.
json build_turn_stalled_event(std::string_view thread_id, const std::optional<std::string>& turn_id,
                              std::string_view reason_code, std::string_view stage, std::string_view source,
                              std::string_view message, std::uint64_t armed_at_ms, std::uint64_t timeout_ms,
                              std::optional<std::string> generation, std::optional<std::uint32_t> process_id,
                              std::optional<std::uint64_t> runtime_started_at_ms) {
  json params = json::object();
  twice(params, "threadId", "thread_id", thread_id);
  twice(params, "turnId", "turn_id", turn_id ? json(*turn_id) : json(nullptr));
  twice(params, "reasonCode", "reason_code", reason_code);
  params["stage"] = stage;
  params["source"] = source;
  params["message"] = message;
  // This is when the wait was armed; the start of the runtime goes separately into
  // runtimeStartedAtMs.
  twice(params, "startedAtMs", "started_at_ms", armed_at_ms);
  twice(params, "timeoutMs", "timeout_ms", timeout_ms);
  twice(params, "runtimeGeneration", "runtime_generation", generation ? json(*generation) : json(nullptr));
  twice(params, "runtimeProcessId", "runtime_process_id", process_id ? json(*process_id) : json(nullptr));
  twice(params, "runtimeStartedAtMs", "runtime_started_at_ms",
        runtime_started_at_ms ? json(*runtime_started_at_ms) : json(nullptr));
  return {{"method", "turn/stalled"}, {"params", std::move(params)}};
}

// Turns a reply that came after its request timed out into the usual "turn/started" event, marked
// as late. The turn is looked for in "result" first, then at the top level. The thread id must be
// inside the turn; without a non-blank one there is no event.
std::optional<json> build_late_turn_started_event(const json& response) {
  const json* turn = nullptr;
  if (const json* result = member(response, "result")) turn = member(*result, "turn");
  if (!turn) turn = member(response, "turn");
  if (!turn) return std::nullopt;
  const json* thread = member(*turn, "threadId");
  if (!thread) thread = member(*turn, "thread_id");
  if (!thread || !thread->is_string()) return std::nullopt;
  auto thread_id = unicode::trim(thread->get_ref<const std::string&>());
  if (thread_id.empty()) return std::nullopt;
  const json* id = member(*turn, "id");
  // A missing id becomes an empty string and does not suppress the event, the same convention
  // apply_runtime_event_activity uses.
  std::string turn_id = id && id->is_string() ? id->get<std::string>() : std::string();
  json params = json::object();
  twice(params, "threadId", "thread_id", thread_id);
  twice(params, "turnId", "turn_id", turn_id);
  params["turn"] = *turn;
  twice(params, "lateResponse", "late_response", true);
  return json{{"method", "turn/started"}, {"params", std::move(params)}};
}

// The thread comes from the remembered request, since an error reply need not name it. The caller
// must already know that the start failed: a response with no error in it still produces an event,
// with the default message.
std::optional<json> build_late_turn_error_event(const json& response, const TimedOutRequest& request) {
  if (!request.thread_id) return std::nullopt;
  auto thread_id = unicode::trim(*request.thread_id);
  if (thread_id.empty()) return std::nullopt;
  const json* error = member(response, "error");
  if (!error) {
    if (const json* result = member(response, "result")) error = member(*result, "error");
  }
  json object;
  if (!error) {
    object = {{"message", "Turn failed to start"}};
  } else if (error->is_string()) {
    object = {{"message", *error}};
  } else if (error->is_object()) {
    // The error's other fields, such as a code, are kept; only a missing, non-string or blank
    // message is replaced.
    object = *error;
    const json* m = member(object, "message");
    if (!m || !m->is_string() || unicode::trim(m->get_ref<const std::string&>()).empty())
      object["message"] = "Turn failed to start";
  } else {
    // Any other kind of value is shown as its JSON text, so 42 becomes the message "42".
    object = {{"message", error->dump()}};
  }
  // The mark is set on the error object as well as on the params below, so a reader handed only
  // the error still sees it.
  twice(object, "lateResponse", "late_response", true);
  json params = json::object();
  twice(params, "threadId", "thread_id", thread_id);
  // The remembered request is used only for its thread, so no turn id is given and both spellings
  // are null.
  twice(params, "turnId", "turn_id", nullptr);
  params["error"] = std::move(object);
  twice(params, "willRetry", "will_retry", false);
  twice(params, "lateResponse", "late_response", true);
  return json{{"method", "turn/error"}, {"params", std::move(params)}};
}

}  // namespace tolvex::backend::app_server
