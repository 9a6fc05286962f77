/*
 * Sorts a JSON event by its "type": known types go straight to their own builder, the rest reach a
 * fallback that goes by words inside the type. Builders look for each value in the event, its
 * "part" and the part's "state", through small helpers that take candidates in order of
 * preference. The status text splits tool use into started and completed, and the same status, id
 * and output helpers serve the snapshot of a running tool. The last two functions work on plain
 * text, merging overlapping output and cutting long answers. No state is kept between calls.
 */
#include "engine/opencode/stream_events.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/json_util.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::engine::opencode {

using nlohmann::json;
using json_util::member;

namespace {

// JSON null with static lifetime: at() returns a reference to it, so it can't be a local or a
// temporary.
const json kNoValue;

// A missing key reads as JSON null instead of failing, so lookups can be chained, as in at(at(e,
// "part"), "state"), with no test between the steps.
const json& at(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m ? *m : kNoValue;
}

// The first candidate that is a string with text left after trimming.
std::optional<std::string> first_non_empty(std::initializer_list<const json*> candidates) {
  // Candidates stand in order of preference. A number, an object or a blank string in an earlier
  // place doesn't block a later one.
  for (const json* c : candidates) {
    if (!c || !c->is_string()) continue;
    auto trimmed = unicode::trim(c->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Tests only that the member is there, not its type or content: an empty string in an earlier
// place hides a filled one further on. Callers use it for input and output, which may be of any
// JSON type.
const json* first_member(std::initializer_list<const json*> candidates) {
  for (const json* c : candidates)
    if (c) return c;
  return nullptr;
}

// Takes whole numbers only. A count written as 12.0 or "12" gives none rather than being
// converted.
std::optional<std::int64_t> integer_count(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// The second spelling counts only when the first member is missing.
std::optional<std::int64_t> count_of(const json& event, std::string_view snake, std::string_view camel) {
  // With "input_tokens": "x" and "inputTokens": 5 the result is none, because the first member is
  // present though unusable.
  if (const json* first = member(event, snake)) return integer_count(first);
  return integer_count(member(event, camel));
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The event itself goes before its part, and "delta" before "text", so an event carrying both a
// new piece and the text so far gives the new piece.
std::optional<std::string> extract_text_delta(const json& e) {
  const json& part = at(e, "part");
  return first_non_empty({member(e, "delta"), member(e, "text"), member(part, "delta"), member(part, "text"),
                          member(part, "content")});
}

std::optional<std::string> extract_text_from_message(const json& e) {
  const json& message = at(e, "message");
  // Places that hold a whole text in one string come first. "content" can be a string or an array;
  // the string form is settled here and the array form below.
  if (auto text = first_non_empty({member(message, "text"), member(message, "content"),
                                   member(at(e, "output"), "text"), member(at(e, "result"), "text")}))
    return text;
  const json& content = at(message, "content");
  if (!content.is_array()) return std::nullopt;
  std::string joined;
  // Each element gives at most one of its three texts; elements with none of them are passed over.
  for (const auto& element : content)
    if (auto piece = first_non_empty({member(element, "text"), member(element, "delta"), member(element, "content")}))
      joined += *piece;
  auto trimmed = unicode::trim(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Tries the two direct searches on this level before going down, so the outermost text wins. Below
// that the search is depth first, and the first branch with text ends it.
std::optional<std::string> extract_text_from_nested_payload(const json& v, int depth) {
  // The event is depth 0, so wrappers down to depth 3 are looked into: the text in
  // payload.data.event.text is found, one wrapper more and it isn't. The bound also limits the
  // work, as each level fans out over seven keys.
  if (depth >= 4) return std::nullopt;
  if (auto text = extract_text_delta(v)) return text;
  if (auto text = extract_text_from_message(v)) return text;
  // The order of the keys ranks the wrappers: text under "event" is taken before text under
  // "payload". A bare string under a key has no members, so {"data": "x"} gives nothing.
  for (auto key : {"event", "payload", "data", "output", "result", "message", "part"})
    if (const json* m = member(v, key))
      if (auto text = extract_text_from_nested_payload(*m, depth + 1)) return text;
  if (v.is_array())
    for (const auto& element : v)
      if (auto text = extract_text_from_nested_payload(element, depth + 1)) return text;
  return std::nullopt;
}

std::string tool_status(const json& e) {
  const json& part = at(e, "part");
  auto status = first_non_empty({member(e, "status"), member(at(part, "state"), "status"), member(part, "status")});
  // is_terminal_tool_status() looks for lower-case words, so the status must be lowered here. The
  // default "started" contains none of those words, which makes a tool without a status count as
  // running.
  return core::ascii_lower(status.value_or("started"));
}

// Started, completed and snapshot results take their id from here, so a change to this order moves
// all of them together. If only one moved, the updates of a call could no longer be matched by id.
std::optional<std::string> tool_id_of(const json& e) {
  const json& part = at(e, "part");
  return first_non_empty({member(e, "tool_id"), member(e, "id"), member(part, "id"), member(part, "callID"),
                          member(part, "callId"), member(part, "call_id"), member(part, "toolCallID"),
                          member(at(part, "state"), "id")});
}

const json* tool_output_of(const json& e) {
  const json& part = at(e, "part");
  return first_member({member(e, "output"), member(e, "result"), member(part, "output"), member(at(part, "state"), "output")});
}

// Unlike first_non_empty() this keeps the string as it is, blanks included, and an empty string
// counts as found.
std::optional<std::string> string_of(std::initializer_list<const json*> candidates) {
  for (const json* c : candidates)
    if (c && c->is_string()) return c->get<std::string>();
  return std::nullopt;
}

// The same event type reports a tool's start and its end; the status alone decides which one is
// built. An "error" member doesn't make a running tool a completed one.
EngineEvent tool_use_event(const std::string& ws, const json& e) {
  const json& part = at(e, "part");
  const json& state = at(part, "state");
  std::string status = tool_status(e);
  std::string name = first_non_empty({member(e, "name"), member(e, "tool_name"), member(part, "name"),
                                      member(part, "tool_name"), member(part, "tool"), member(state, "name")})
                         .value_or("unknown");
  std::string id = tool_id_of(e).value_or("tool-1");
  const json* input = first_member({member(e, "input"), member(part, "input"), member(state, "input")});
  if (!is_terminal_tool_status(status))
    return events::ToolStarted{ws, id, name, input ? std::optional<json>(*input) : std::nullopt};
  const json* output = tool_output_of(e);
  std::optional<json> out;
  // With an input known, the output is wrapped to carry both: input {"command": "ls"} and output
  // "a" give {"_input": {"command": "ls"}, "_output": "a"}. Without an input the output is passed
  // bare, so whoever reads it must expect both shapes.
  if (input) {
    out = json::object({{"_input", *input}, {"_output", output ? *output : json(nullptr)}});
  } else if (output) {
    out = *output;
  }
  auto error = string_of({member(e, "error"), member(part, "error"), member(state, "error")});
  return events::ToolCompleted{ws, id, name, std::move(out), std::move(error)};
}

EngineEvent error_event(const std::string& ws, const json& e) {
  const json& error = at(e, "error");
  std::optional<std::string> message;
  // "error" may be the message itself or an object around it. As a string it is used at once, and
  // the event's own "message" isn't looked at.
  if (error.is_string()) {
    message = error.get<std::string>();
  } else {
    // The first string found ends the search, before any trimming, so a blank one leads to the
    // default text below.
    for (const json* c : {member(e, "message"), member(error, "message"), member(at(error, "data"), "message")})
      if (c && c->is_string()) {
        message = c->get<std::string>();
        break;
      }
  }
  std::string text = message ? std::string(unicode::trim(*message)) : std::string();
  if (text.empty()) text = "Unknown OpenCode error";
  // Only a string code is kept; a number such as 429 is left out, not turned into text.
  const json* code = member(e, "code");
  return events::TurnError{ws, std::move(text),
                           code && code->is_string() ? std::optional<std::string>(code->get<std::string>()) : std::nullopt};
}

// One event type with two meanings: it ends the turn if the reason says so, otherwise it only
// reports the tokens of the step.
std::optional<EngineEvent> step_finish_event(const std::string& ws, const json& e) {
  const json& part = at(e, "part");
  const json* reason = member(e, "reason") ? member(e, "reason") : member(part, "reason");
  if (reason && reason->is_string()) {
    const auto& r = reason->get_ref<const std::string&>();
    // Compared as whole words, so a reason such as "tool-calls" falls through to the token counts
    // and the turn goes on. The full event travels with TurnCompleted, so its tokens aren't lost.
    if (r == "completed" || r == "complete" || r == "stop" || r == "done") return events::TurnCompleted{ws, e};
  }
  const json& tokens = at(part, "tokens");
  events::UsageUpdate usage{.workspace_id = ws};
  usage.input_tokens = integer_count(member(tokens, "input"));
  usage.output_tokens = integer_count(member(tokens, "output"));
  usage.cached_input_tokens = integer_count(member(at(tokens, "cache"), "read"));
  // One count is enough, and a count of 0 is a count: the test asks whether a value is there, not
  // whether it is above zero.
  if (!usage.input_tokens && !usage.output_tokens && !usage.cached_input_tokens) return std::nullopt;
  return usage;
}

std::optional<EngineEvent> text_event(const std::string& ws, std::optional<std::string> text) {
  // A known text type without text gives no event at all; it isn't handed to the fallback or
  // passed on as Raw.
  if (!text) return std::nullopt;
  return events::TextDelta{ws, std::move(*text)};
}

std::optional<EngineEvent> fallback_event(const std::string& ws, const std::string& type, const json& e) {
  if (contains(type, "turn") && contains(type, "complete")) return events::TurnCompleted{ws, e};
  std::string lowered = core::ascii_lower(type);
  // Thinking is never answer text, whatever a release calls its events.
  if (contains(lowered, "reasoning")) {
    // Goes from the usual places to the deep search. If no text turns up the event becomes Raw,
    // and it returns before the answer-text branch below can see it.
    auto text = extract_text_delta(e);
    if (!text) text = extract_text_from_message(e);
    if (!text) text = extract_text_from_nested_payload(e, 0);
    if (!text) return events::Raw{ws, e, EngineType::OpenCode};
    return events::ReasoningDelta{ws, std::move(*text)};
  }
  // Types that name a tool skip the text search, otherwise a tool's output would show up as part
  // of the answer. They end as Raw.
  if (!contains(lowered, "tool")) {
    if (contains(lowered, "delta") || contains(lowered, "message") || contains(lowered, "text")) {
      auto text = extract_text_delta(e);
      if (!text) text = extract_text_from_message(e);
      if (text) return events::TextDelta{ws, std::move(*text)};
    }
    // Even a type without a telling word counts as answer text if a text is found inside it; only
    // events with none become Raw.
    if (auto text = extract_text_from_nested_payload(e, 0)) return events::TextDelta{ws, std::move(*text)};
  }
  return events::Raw{ws, e, EngineType::OpenCode};
}

// Byte length of the UTF-8 character at i, read from its first byte: 0xE3 gives 3. A stray
// continuation byte counts as 1, so loops move on at least one byte, and a character cut off at
// the end is limited to the bytes left. i must be below text.size().
std::size_t scalar_length(std::string_view text, std::size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(n, text.size() - i);
}

}  // namespace

bool is_terminal_tool_status(std::string_view status) {
  // Parts of words, to cover their forms: "complete" matches "completed", and "cancel" matches
  // both "canceled" and "cancelled".
  for (auto word : {"complete", "success", "done", "fail", "error", "cancel", "timeout"})
    if (contains(status, word)) return true;
  return false;
}

// Whole type names are compared first and decide for good, even when they give nothing. Only a
// type none of them matches gets to fallback_event(), where parts of the name count.
std::optional<EngineEvent> parse_opencode_event(const std::string& ws, const json& e) {
  const json* type_value = member(e, "type");
  if (!type_value || !type_value->is_string()) return std::nullopt;
  const std::string& type = type_value->get_ref<const std::string&>();
  if (type == "text" || type == "content_delta") return text_event(ws, extract_text_delta(e));
  if (type == "reasoning_delta" || type == "reasoning") {
    auto text = extract_text_delta(e);
    if (!text) return std::nullopt;
    return events::ReasoningDelta{ws, std::move(*text)};
  }
  if (type == "message" || type == "assistant_message") return text_event(ws, extract_text_from_message(e));
  // These types come in both shapes, so the delta places are tried first and the message places
  // only if those are empty.
  if (type == "text_delta" || type == "message_delta" || type == "output_text_delta" || type == "assistant_message_delta") {
    auto text = extract_text_delta(e);
    return text_event(ws, text ? std::move(text) : extract_text_from_message(e));
  }
  if (type == "done" || type == "turn_done" || type == "completed" || type == "turn_complete" || type == "turn_completed")
    return events::TurnCompleted{ws, e};
  if (type == "result") {
    // A "result" event ends the turn only if it carries a result or a text; a bare one is passed
    // on as Raw and the turn stays open.
    if (member(e, "result") || member(e, "text")) return events::TurnCompleted{ws, e};
    return events::Raw{ws, e, EngineType::OpenCode};
  }
  if (type == "error") return error_event(ws, e);
  if (type == "usage") {
    // Sent even if all four counts are missing, unlike the usage taken from a "step_finish" event.
    events::UsageUpdate usage{.workspace_id = ws};
    usage.input_tokens = count_of(e, "input_tokens", "inputTokens");
    usage.output_tokens = count_of(e, "output_tokens", "outputTokens");
    usage.cached_input_tokens = count_of(e, "cached_tokens", "cachedTokens");
    usage.model_context_window = count_of(e, "model_context_window", "modelContextWindow");
    return usage;
  }
  if (type == "step_finish") return step_finish_event(ws, e);
  if (type == "tool_use") return tool_use_event(ws, e);
  // Counts as completed without a look at any status. The name stays empty if unknown, and the
  // output is passed bare, not wrapped with the input as in tool_use_event().
  if (type == "tool_result") {
    const json& part = at(e, "part");
    const json* output = tool_output_of(e);
    return events::ToolCompleted{
        ws, tool_id_of(e).value_or("tool-1"),
        first_non_empty({member(e, "name"), member(e, "tool_name"), member(part, "name"), member(at(part, "state"), "name")}),
        output ? std::optional<json>(*output) : std::nullopt, string_of({member(e, "error"), member(part, "error")})};
  }
  return fallback_event(ws, type, e);
}

std::optional<std::string> find_session_id(const json& value) {
  if (value.is_object()) {
    // All three spellings on this level are tried before any child, so an outer id wins over a
    // nested one. A blank or "pending" value only moves the search on: {"session_id": "pending",
    // "part": {"sessionID": "s1"}} gives "s1".
    for (auto key : {"session_id", "sessionId", "sessionID"}) {
      const json* m = member(value, key);
      if (!m || !m->is_string()) continue;
      auto trimmed = unicode::trim(m->get_ref<const std::string&>());
      if (!trimmed.empty() && trimmed != "pending") return std::string(trimmed);
    }
    for (const auto& [key, child] : value.items())
      if (auto id = find_session_id(child)) return id;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (auto id = find_session_id(element)) return id;
  }
  return std::nullopt;
}

std::optional<std::string> extract_tool_output_text(const json& value) {
  auto join = [](const std::vector<std::string>& pieces) -> std::optional<std::string> {
    if (pieces.empty()) return std::nullopt;
    std::string out;
    for (const auto& p : pieces) {
      // Pieces are never empty here, as each comes from a call that gives none for blank text; so
      // a line break goes between every two.
      if (!out.empty()) out += '\n';
      out += p;
    }
    return out;
  };
  if (value.is_string()) {
    auto trimmed = unicode::trim(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  std::vector<std::string> pieces;
  if (value.is_array()) {
    for (const auto& element : value)
      if (auto text = extract_tool_output_text(element)) pieces.push_back(std::move(*text));
    return join(pieces);
  }
  if (value.is_object()) {
    // Collects every member that has text, in this order and not that of the JSON: {"stderr":
    // "warn", "stdout": "ok"} gives "ok", a line break, then "warn". Members under other names are
    // ignored.
    for (auto key : {"stdout", "stderr", "output", "result", "text", "content", "message"})
      if (const json* m = member(value, key))
        if (auto text = extract_tool_output_text(*m)) pieces.push_back(std::move(*text));
    return join(pieces);
  }
  return std::nullopt;
}

std::optional<ToolOutputSnapshot> extract_in_progress_tool_output_snapshot(const json& e) {
  const json* type = member(e, "type");
  if (!type || *type != "tool_use") return std::nullopt;
  // A finished call already brings its output in ToolCompleted, so only running ones give a
  // snapshot.
  if (is_terminal_tool_status(tool_status(e))) return std::nullopt;
  const json& part = at(e, "part");
  // No "unknown" here, unlike tool_use_event(): the name decides below whether the tool qualifies.
  auto name = first_non_empty({member(e, "name"), member(e, "tool_name"), member(part, "name"),
                               member(part, "tool_name"), member(part, "tool"), member(at(part, "state"), "name")});
  if (!name) return std::nullopt;
  std::string lowered = core::ascii_lower(*name);
  bool streams = false;
  // Parts of the lowered name, so "Bash" and "apply_patch" both qualify, while a tool named "read"
  // doesn't.
  for (auto word : {"exec", "bash", "command", "apply", "patch", "write", "edit"}) streams = streams || contains(lowered, word);
  if (!streams) return std::nullopt;
  auto id = tool_id_of(e);
  // No "tool-1" either: without an id of its own, the output of two running tools would be mixed.
  if (!id) return std::nullopt;
  const json* output = tool_output_of(e);
  if (!output) return std::nullopt;
  auto text = extract_tool_output_text(*output);
  if (!text) return std::nullopt;
  return ToolOutputSnapshot{*id, *name, *text};
}

std::string merge_text_chunks(std::string_view existing, std::string_view incoming) {
  if (incoming.empty()) return std::string(existing);
  if (existing.empty()) return std::string(incoming);
  // Handles output that is sent again in full or in part: what existing already holds adds
  // nothing, and a longer version that includes existing replaces it. Both tests must come before
  // the overlap search, which only looks at the end of existing.
  if (existing == incoming || contains(existing, incoming)) return std::string(existing);
  if (incoming.starts_with(existing) || contains(incoming, existing)) return std::string(incoming);
  // The longest prefix of incoming, cut at a character boundary, that existing ends with.
  std::size_t best = 0;
  // i only grows, so the last match is the longest. "one tw" and "two" share "tw" and merge to
  // "one two"; with no overlap best stays 0 and incoming is added whole.
  for (std::size_t i = 0; i < incoming.size();) {
    i += scalar_length(incoming, i);
    if (i <= existing.size() && existing.ends_with(incoming.substr(0, i))) best = i;
  }
  return std::string(existing) + std::string(incoming.substr(best));
}

std::vector<std::string> split_text_for_progressive_stream(std::string_view text) {
  // Counted in characters, not bytes, as are the limits of 64 and 140 below.
  if (unicode::scalar_count(text) < 180) return {std::string(text)};
  std::vector<std::string> pieces;
  std::string current;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = scalar_length(text, i);
    std::string_view ch = text.substr(i, n);
    i += n;
    current += ch;
    ++count;
    bool mark = ch == "\n" || ch == "." || ch == "!" || ch == "?" || ch == "\u3002" || ch == "\uFF01" || ch == "\uFF1F";
    // A mark before the 64th character is passed over. 200 letters without a mark give pieces of
    // 140 and 60. Nothing is trimmed or dropped, so the pieces joined together are the text again;
    // the last one may be shorter than 64.
    if ((count >= 64 && mark) || count >= 140) {
      pieces.push_back(std::move(current));
      // A moved-from string has no promised content, so it has to be emptied before the next piece
      // is added.
      current.clear();
      count = 0;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  if (pieces.size() < 2) return {std::string(text)};
  return pieces;
}

}  // namespace tolvex::engine::opencode
