/*
 * Turns a JSON value from gemini's stream into at most one engine event, and digs session ids,
 * thoughts and tool calls out of nested values. parse_gemini_event chooses by the "type" member,
 * exact names before looser substring tests, and leaves finding the words to the text extractors.
 * Tool calls in snapshots take a separate path, extract_tool_events_from_snapshot, where the
 * caller's ToolStates carry each call's start and last completion from one snapshot to the next.
 * The searches for text, ids, thoughts and tool calls stop at a fixed depth, so deeply nested
 * input gives no result there.
 */
#include "engine/gemini/event_parsing.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/gemini_history/records.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini {

using nlohmann::json;

namespace {

// The pointer leads into value and lives no longer than it. A member holding JSON null is present,
// so it gives a pointer, not nullptr.
const json* find_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A member of another type counts as absent: an id sent as the number 7 is not turned into "7".
std::optional<std::string> string_member(const json& value, std::string_view key) {
  const json* member = find_member(value, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// The first of the keys holding a non-blank string, trimmed.
std::optional<std::string> first_string(const json& value, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (auto text = string_member(value, key); text && !blank(*text)) return std::string(unicode::trim(*text));
  }
  return std::nullopt;
}

// Presence is enough, whatever the value: with "args" null and "input" filled, the null of "args"
// is returned.
const json* first_present(const json& value, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (const json* member = find_member(value, key)) return member;
  }
  return nullptr;
}

std::string lowered(std::string_view text) { return core::ascii_lower(text); }
std::string normalized(std::string_view text) { return core::ascii_lower(unicode::trim(text)); }

std::string role_of(const json& value) {
  auto role = string_member(value, "role");
  return role ? lowered(*role) : std::string();
}

std::optional<EngineEvent> text_event(const std::string& workspace_id, const json& value) {
  auto text = extract_event_text(value);
  if (!text) return std::nullopt;
  return EngineEvent(events::TextDelta{workspace_id, std::move(*text)});
}

std::optional<EngineEvent> reasoning_event(const std::string& workspace_id, const json& value) {
  auto text = extract_reasoning_event_text(value);
  if (!text) return std::nullopt;
  return EngineEvent(events::ReasoningDelta{workspace_id, std::move(*text)});
}

// A message-like item: nothing from the user or the system, reasoning when it
// says so, else text.
std::optional<EngineEvent> message_event(const std::string& workspace_id, const json& value, bool reasoning_test) {
  std::string role = role_of(value);
  if (role == "system" || role == "user") return std::nullopt;
  // The role is one of the signs tested, which is why it is passed along with the value.
  if (reasoning_test && should_treat_message_as_reasoning(value, role)) return reasoning_event(workspace_id, value);
  return text_event(workspace_id, value);
}

std::optional<std::string> tool_id_of(const json& value) {
  return first_non_empty_str({string_member(value, "tool_id"), string_member(value, "toolId"), string_member(value, "id")});
}

std::optional<EngineEvent> tool_use_event(const std::string& workspace_id, const json& value) {
  auto id = tool_id_of(value);
  // A result is matched to its start by the id, so a tool event without one is dropped.
  if (!id) return std::nullopt;
  auto name = first_non_empty_str(
      {string_member(value, "tool_name"), string_member(value, "toolName"), string_member(value, "name")});
  if (!name) name = string_member(value, "tool");
  events::ToolStarted event{workspace_id, *id, name.value_or(""), std::nullopt};
  if (const json* input = first_present(value, {"parameters", "args", "input"})) event.input = *input;
  return EngineEvent(std::move(event));
}

std::optional<EngineEvent> tool_result_event(const std::string& workspace_id, const json& value) {
  auto id = tool_id_of(value);
  if (!id) return std::nullopt;
  std::string status = lowered(string_member(value, "status").value_or(""));
  auto error = first_non_empty_str({string_member(value, "error"), string_member(value, "message")});
  // gemini reports a failed tool with an error object: its message words it.
  if (!error) {
    if (const json* object = find_member(value, "error"); object && object->is_object()) error = first_string(*object, {"message"});
  }
  // Substrings are tested, so "failed", "failure" and "tool_error" all give the stock text when
  // gemini sent no words of its own.
  if (!error && (status.find("fail") != std::string::npos || status.find("error") != std::string::npos))
    error = "Tool execution failed";
  events::ToolCompleted event{workspace_id, *id, string_member(value, "tool_name"), std::nullopt, error};
  if (const json* output = first_present(value, {"output", "result", "response"})) event.output = *output;
  return EngineEvent(std::move(event));
}

// When neither member is a usable string, the whole value is written out as JSON, so an error sent
// as an object still shows its content.
EngineEvent error_event(const std::string& workspace_id, const json& value) {
  auto message = first_non_empty_str({string_member(value, "error"), string_member(value, "message")});
  return events::TurnError{workspace_id, message ? *message : types::write_json(value, types::JsonForm::Answer),
                           std::nullopt};
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), text) != options.end();
}

}  // namespace

std::optional<std::string> first_non_empty_str(std::initializer_list<std::optional<std::string>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate && !blank(*candidate)) return std::string(unicode::trim(*candidate));
  }
  return std::nullopt;
}

// The order of the tests matters: wrapped response items are opened first, then exact type names
// are tried, then the loose tests on the normalized type. A value without a string "type" gives
// nothing.
std::optional<EngineEvent> parse_gemini_event(const std::string& workspace_id, const json& value) {
  auto raw_type = string_member(value, "type");
  if (!raw_type) return std::nullopt;
  const std::string type = normalized(*raw_type);

  // Matches wrappers such as "response_item". The first of the listed members that is present is
  // taken as the content; without one the value itself is.
  if (type.find("response") != std::string::npos && type.find("item") != std::string::npos) {
    const json* inner = first_present(value, {"payload", "item", "output_item", "outputItem", "message", "part", "data",
                                              "response"});
    if (inner == nullptr) inner = &value;
    // The inner type must differ from the outer one. That ends the recursion when inner is value
    // itself. A "response_item" whose payload has type "tool_use" and id "t1" comes back as the
    // ToolStarted of t1.
    if (auto inner_type = string_member(*inner, "type"); inner_type && !blank(*inner_type) && normalized(*inner_type) != type) {
      if (auto event = parse_gemini_event(workspace_id, *inner)) return event;
    }
    // A content that gives no message either falls through to the tests below on the outer type.
    if (auto event = message_event(workspace_id, *inner, true)) return event;
  }

  // These names are compared as sent, case and white space included. "Text" misses the list but is
  // caught by the substring test further down, while "Tool_Use" matches nothing and is dropped.
  const std::string& raw = *raw_type;
  if (is_one_of(raw, {"text", "text_delta", "content_delta", "message_delta", "output_text_delta", "assistant_message",
                      "assistant_message_delta"}))
    return text_event(workspace_id, value);
  if (is_one_of(raw, {"thought", "thinking", "reasoning", "thought_delta", "thinking_delta", "reasoning_delta"}))
    return reasoning_event(workspace_id, value);
  if (raw == "message") return message_event(workspace_id, value, true);
  // The reasoning signs are not tested for this type: it is text even with "isThought" true.
  if (raw == "gemini") return message_event(workspace_id, value, false);
  if (raw == "error") return error_event(workspace_id, value);
  if (raw == "result") return parse_completion_event(workspace_id, value);
  if (raw == "tool_use") return tool_use_event(workspace_id, value);
  if (raw == "tool_result") return tool_result_event(workspace_id, value);

  if (is_one_of(type, {"done", "final", "result", "complete", "completed", "turn.complete", "turn_completed",
                       "response_complete", "response.completed"}))
    return parse_completion_event(workspace_id, value);
  // Comes before the text test, because a type such as "thinking_text" matches both and has to end
  // up as reasoning.
  if (contains_reasoning_keyword(type)) return reasoning_event(workspace_id, value);
  if (type.empty()) return std::nullopt;
  if (type == "content_delta" || type.find("message") != std::string::npos || type.find("text") != std::string::npos)
    return text_event(workspace_id, value);
  return std::nullopt;
}

// Ends a turn as completed or as failed. One sign of failure is enough: a failing status, or an
// "error" member that is not null, even beside the status "success".
EngineEvent parse_completion_event(const std::string& workspace_id, const json& value) {
  std::optional<std::string> status;
  if (auto s = string_member(value, "status"); s && !blank(*s)) status = normalized(*s);
  bool failed = status && is_one_of(*status, {"error", "failed", "canceled", "cancelled"});
  const json* error = find_member(value, "error");
  if ((error == nullptr || error->is_null()) && !failed) {
    // A string "text" is taken as it is, even empty, and then ends the search; "response" and
    // "result" are only tried without it.
    std::optional<std::string> text = string_member(value, "text");
    if (!text) {
      if (const json* response = find_member(value, "response")) text = extract_text_from_value(*response);
    }
    if (!text) {
      if (const json* result = find_member(value, "result")) text = extract_text_from_value(*result);
    }
    // The whole value travels along as "raw", so nothing besides the text is lost. A "response" of
    // "Hi" gives the text "Hi" with the original value beside it.
    if (text) return events::TurnCompleted{workspace_id, json{{"text", *text}, {"raw", value}}};
    return events::TurnCompleted{workspace_id, value};
  }
  std::optional<std::string> message;
  if (error != nullptr) message = extract_text_from_value(*error);
  // The words come from the error first, then from "message", then from the status: "failed" alone
  // reads "Gemini result status: failed".
  if (!message) message = first_string(value, {"message"});
  if (!message) message = status ? "Gemini result status: " + *status : "Gemini returned an error result.";
  return events::TurnError{workspace_id, *message, std::nullopt};
}

// The text keeps its outer white space, since pieces of a stream are joined later: trimming "
// world" would glue it to the word before.
std::optional<std::string> extract_event_text(const json& value) {
  for (auto key : {"delta", "text", "message"}) {
    if (auto text = string_member(value, key); text && !blank(*text)) return text;
  }
  if (const json* content = find_member(value, "content")) {
    if (auto text = extract_text_from_value(*content, 0, false)) return text;
  }
  // The last resort searches the whole value, which also reaches text nested under members such as
  // "part" or "data".
  return extract_text_from_value(value, 0, false);
}

// Looks at depths 0 to 4 and gives the first text found in an object, or the texts of all elements
// in an array. Blank text counts as none at each level, so a caller gets either something visible
// or nothing.
std::optional<std::string> extract_text_from_value(const json& value, int depth, bool trim) {
  if (depth >= 5) return std::nullopt;
  auto keep = [&](const std::string& text) -> std::optional<std::string> {
    if (blank(text)) return std::nullopt;
    return trim ? std::string(unicode::trim(text)) : text;
  };
  if (value.is_string()) return keep(value.get<std::string>());
  if (value.is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& element : value) {
      if (auto text = extract_text_from_value(element, depth + 1, trim)) {
        // The line break goes only between elements that gave text: "a", an empty string and "b"
        // become "a", a line break, "b".
        if (any) joined += "\n";
        joined += *text;
        any = true;
      }
    }
    return any ? keep(joined) : std::nullopt;
  }
  if (value.is_object()) {
    // Strings at this level win over anything nested. "message" and "content" are in both lists
    // because either may be a string or a container.
    for (auto key : {"delta", "text", "message", "content"}) {
      if (auto text = string_member(value, key); text && !blank(*text)) return keep(*text);
    }
    for (auto key : {"content", "message", "part", "parts", "result", "output", "response", "data", "payload"}) {
      if (const json* member = find_member(value, key)) {
        if (auto text = extract_text_from_value(*member, depth + 1, trim)) return text;
      }
    }
  }
  return std::nullopt;
}

// Accepts only text that can be an id: one word, not the placeholder "pending" in whatever case,
// and without separators or "..", so that it cannot lead to another folder when used in a path.
std::optional<std::string> normalize_session_id_candidate(std::string_view text) {
  auto trimmed = unicode::trim(text);
  if (trimmed.empty() || normalized(trimmed) == "pending" || trimmed.find('/') != std::string_view::npos ||
      trimmed.find('\\') != std::string_view::npos || trimmed.find("..") != std::string_view::npos)
    return std::nullopt;
  // No white space inside either, Unicode's included (a no-break space, say).
  for (std::size_t i = 0; i < trimmed.size();) {
    // Steps over one whole UTF-8 character: continuation bytes have the top bits 10. A no-break
    // space is the two bytes C2 A0 and is recognised only when both are tested together.
    std::size_t next = i + 1;
    while (next < trimmed.size() && (static_cast<unsigned char>(trimmed[next]) & 0xC0) == 0x80) ++next;
    if (unicode::trim(trimmed.substr(i, next - i)).empty()) return std::nullopt;
    i = next;
  }
  return std::string(trimmed);
}

// Nearer ids win over deeper ones. An object at depth 3 is still checked for ids of its own, but
// its nested members are not entered.
std::optional<std::string> extract_session_id_from_value(const json& value, int depth) {
  if (depth > 3) return std::nullopt;
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto id = extract_session_id_from_value(element, depth + 1)) return id;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  if (auto candidate = first_non_empty_str({string_member(value, "session_id"), string_member(value, "sessionId")})) {
    // A refused candidate does not end the search: with "pending" here, a real id in "session" or
    // deeper is still found.
    if (auto id = normalize_session_id_candidate(*candidate)) return id;
  }
  if (const json* session = find_member(value, "session"); session && session->is_object()) {
    // A plain "id" counts only inside "session"; elsewhere it may name something else, a tool call
    // for instance.
    if (auto candidate = first_non_empty_str(
            {string_member(*session, "session_id"), string_member(*session, "sessionId"), string_member(*session, "id")})) {
      if (auto id = normalize_session_id_candidate(*candidate)) return id;
    }
  }
  if (depth < 3) {
    for (auto key : {"result", "payload", "data", "message", "event", "metadata", "thread", "turn"}) {
      if (const json* member = find_member(value, key)) {
        if (auto id = extract_session_id_from_value(*member, depth + 1)) return id;
      }
    }
  }
  return std::nullopt;
}

// Flags arrive as booleans, words or integers. Other values, fractions and null included, are
// false.
bool is_truthy(const json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) return is_one_of(normalized(value->get<std::string>()), {"1", "on", "yes", "true"});
  if (value->is_number_integer()) {
    // Such a number does not fit the signed type read below and would be changed by the
    // conversion, so it counts as false.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return false;
    return value->get<std::int64_t>() != 0;
  }
  return false;
}

bool contains_reasoning_keyword(std::string_view text) {
  auto lower = normalized(text);
  if (lower.empty()) return false;
  return lower.find("reason") != std::string::npos || lower.find("think") != std::string::npos ||
         lower.find("thought") != std::string::npos;
}

bool should_treat_message_as_reasoning(const json& value, std::string_view role) {
  if (contains_reasoning_keyword(role)) return true;
  if (auto kind = string_member(value, "kind"); kind && contains_reasoning_keyword(*kind)) return true;
  if (auto channel = string_member(value, "channel"); channel && contains_reasoning_keyword(*channel)) return true;
  // The first spelling present decides: "isThought" false hides an "is_thought" that is true.
  if (is_truthy(first_present(value, {"isThought", "is_thought"}))) return true;
  return is_truthy(first_present(value, {"isReasoning", "is_reasoning"}));
}

// Subject "Plan" with description "Read files" gives "Plan: Read files"; either one alone is given
// without the colon.
std::optional<std::string> extract_thought_entry_text(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto heading = first_string(entry, {"subject", "title"});
  auto body = first_string(entry, {"description", "detail", "text", "message"});
  if (heading && body) return *heading + ": " + *body;
  if (heading) return heading;
  return body;
}

// Goes from plain text to structured thoughts to the deep search. Since plain text comes first, an
// entry with "subject" and "text" gives the text without its heading.
std::optional<std::string> extract_reasoning_event_text(const json& value) {
  if (auto text = extract_event_text(value)) return text;
  if (auto text = extract_thought_entry_text(value)) return text;
  for (auto key : {"thought", "currentThought", "latestThought"}) {
    if (const json* member = find_member(value, key)) {
      if (auto text = extract_thought_entry_text(*member)) return text;
    }
  }
  return extract_latest_thought_text_from_value(value, 0);
}

namespace {

// The members where messages usually sit, in the order they are tried before the rest.
constexpr std::string_view kDeeperKeys[] = {"message", "messages", "item",   "items",    "content", "data",
                                            "payload", "result",   "response", "event", "turn"};

// fn over the values one level deeper, in the search order, until it gives something.
template <class R, class F>
std::optional<R> search_deeper(const json& value, F&& fn) {
  // Arrays are walked from the end because later elements are the newer ones, and the callers want
  // the latest state.
  if (value.is_array()) {
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
      if (auto found = fn(*it)) return found;
    }
  } else if (value.is_object()) {
    for (auto key : kDeeperKeys) {
      if (const json* member = find_member(value, key)) {
        if (auto found = fn(*member)) return found;
      }
    }
    // Then the members under other names. The preferred ones come round again here, but they have
    // already given nothing.
    for (const auto& [key, member] : value.items()) {
      if (auto found = fn(member)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

// Checks the thoughts of this value first, then asks search_deeper for the levels below, down to
// depth 6.
std::optional<std::string> extract_latest_thought_text_from_value(const json& value, int depth) {
  if (depth >= 7) return std::nullopt;
  if (const json* thoughts = find_member(value, "thoughts"); thoughts && thoughts->is_array()) {
    // The last entry that has words wins; empty ones after it are passed over.
    for (auto it = thoughts->rbegin(); it != thoughts->rend(); ++it) {
      if (auto text = extract_thought_entry_text(*it)) return text;
    }
  } else {
    for (auto key : {"thought", "currentThought", "latestThought"}) {
      if (const json* member = find_member(value, key)) {
        if (auto text = extract_thought_entry_text(*member)) return text;
      }
    }
  }
  return search_deeper<std::string>(
      value, [&](const json& inner) { return extract_latest_thought_text_from_value(inner, depth + 1); });
}

// The result points into value, so value must outlive its use and stay unchanged. Empty lists are
// passed over and the search goes on.
const json* find_tool_calls_array(const json& value, int depth) {
  if (depth >= 7) return nullptr;
  for (auto key : {"toolCalls", "tool_calls"}) {
    if (const json* calls = find_member(value, key); calls && calls->is_array() && !calls->empty()) return calls;
  }
  // search_deeper stops at the first engaged optional, and an optional holding a null pointer is
  // engaged. A miss must therefore be nullopt, or the first branch without calls would end the
  // search.
  auto found = search_deeper<const json*>(value, [&](const json& inner) -> std::optional<const json*> {
    if (const json* calls = find_tool_calls_array(inner, depth + 1)) return calls;
    return std::nullopt;
  });
  return found ? *found : nullptr;
}

// A snapshot repeats calls that were already reported, so tool_states must be the same object from
// one snapshot to the next. An unknown call gives a start, and a finished one a completion
// whenever its outcome differs from the last one reported.
std::vector<EngineEvent> extract_tool_events_from_snapshot(const std::string& workspace_id, const json& value,
                                                           ToolStates& tool_states) {
  std::vector<EngineEvent> out;
  const json* calls = find_tool_calls_array(value, 0);
  if (calls == nullptr) return out;
  std::size_t number = 0;
  for (const auto& call : *calls) {
    // Counted before the object test, so the number is the entry's place in the list. The second
    // entry without an id is "gemini-tool-call-2", and it is recognised in the next snapshot as
    // long as its place is the same.
    ++number;
    if (!call.is_object()) continue;
    std::string id = first_string(call, {"id", "toolId", "tool_use_id", "toolUseId", "callId", "call_id"})
                         .value_or("gemini-tool-call-" + std::to_string(number));
    std::string name = first_string(call, {"displayName", "name", "toolName", "tool"}).value_or("tool");
    std::optional<json> input;
    if (const json* member = first_present(call, {"args", "input", "parameters", "arguments"})) input = *member;
    std::optional<json> output;
    // A null "result" does not count as output; the other members and then the display text get
    // their turn.
    if (const json* result = find_member(call, "result"); result && !result->is_null()) {
      output = *result;
    } else if (const json* member = first_present(call, {"output", "response"})) {
      output = *member;
    } else if (auto display = first_string(call, {"resultDisplay", "result_display", "display"})) {
      output = json(*display);
    }
    std::optional<std::string> status;
    if (auto s = first_string(call, {"status", "phase", "state"})) status = lowered(*s);
    bool terminal = status && is_one_of(*status, {"done", "error", "failed", "success", "failure", "complete", "canceled",
                                                  "completed", "succeeded", "cancelled"});
    bool failing = status && (status->find("fail") != std::string::npos || status->find("error") != std::string::npos);
    // The two time members count by being there, whatever they hold; the flags have to be truthy.
    bool completed = find_member(call, "endedAt") != nullptr || find_member(call, "completedAt") != nullptr ||
                     is_truthy(first_present(call, {"completed", "isCompleted", "done"}));
    std::optional<std::string> error = first_string(call, {"error", "message"});
    if (!error && failing) error = "Tool execution failed";

    // Creates the state at first sight. A call that is already finished by then gives its start
    // and its completion in the same pass.
    auto& state = tool_states[id];
    if (!state.started) {
      out.push_back(events::ToolStarted{workspace_id, id, name, input});
      state.started = true;
    }
    // Output alone is enough for a completion, without any end status.
    if (!completed && !terminal && !output) continue;
    std::optional<json> completion;
    // Input and output travel together when both exist: args {"path":"a"} with result "ok" become
    // "_input" {"path":"a"} and "_output" "ok". Without input the bare output is sent, and a
    // failure without output still carries its input.
    if (!input) {
      completion = output;
    } else if (output) {
      completion = json{{"_input", *input}, {"_output", *output}};
    } else if (error) {
      completion = json{{"_input", *input}};
    }
    // A change in the error, the output or the status makes a new fingerprint. The same output
    // going from "running" to "success" is thus reported again, while an identical snapshot is
    // not.
    json fingerprint{{"error", error ? json(*error) : json(nullptr)},
                     {"output", completion ? *completion : json(nullptr)},
                     {"status", status ? json(*status) : json(nullptr)}};
    std::string print = types::write_json(fingerprint, types::JsonForm::Answer);
    if (state.last_completion_fingerprint == print) continue;
    state.last_completion_fingerprint = print;
    out.push_back(events::ToolCompleted{workspace_id, id, name, completion, error});
  }
  return out;
}

// Walks back from the newest message to the last one of the user, which is where the turn began,
// and then restores the order of time. After a user message, reasoning A, an answer and reasoning
// B, the result is A, B.
std::vector<std::string> collect_latest_turn_reasoning_texts(
    const std::vector<gemini_history::GeminiSessionMessage>& messages) {
  std::vector<std::string> texts;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (lowered(it->role) == "user") break;
    if (lowered(it->kind) != "reasoning") continue;
    auto text = unicode::trim(it->text);
    if (!text.empty()) texts.emplace_back(text);
  }
  std::reverse(texts.begin(), texts.end());
  return texts;
}

}  // namespace tolvex::engine::gemini
