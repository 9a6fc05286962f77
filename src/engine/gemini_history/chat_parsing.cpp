/*
 * Turns a merged chat document into a session-list row and into the flat list of items the front
 * end shows. Both results draw message text from one recursive extractor, so titles and displayed
 * text follow the same rules. For display, one assistant message fans out into reasoning, tool,
 * result and text items, which are sorted by time within that message only. One counter runs
 * through the whole load and supplies the generated ids, so these depend on message order.
 * Malformed members are skipped or replaced by defaults instead of failing the load.
 */
#include "engine/gemini_history/chat_parsing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/gemini_history/chat_images.h"
#include "engine/gemini_history/chat_merge.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini_history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted in Unicode scalars, not bytes, so the cut cannot fall inside a UTF-8 sequence.
// chat_summary.cpp repeats the number as a literal and must change with it.
constexpr std::size_t kFirstMessageScalars = 60;

// A member holding JSON null still yields a pointer, so callers choosing between two keys treat
// null as present. The pointer refers into the object and must not outlive it.
const json* member_of(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The string comes back as stored, untrimmed and possibly empty, unlike first_trimmed.
std::optional<std::string> plain_string(const json& object, const char* key) {
  const json* value = member_of(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The first of the keys holding a non-blank string, trimmed.
std::optional<std::string> first_trimmed(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const json* value = member_of(object, key);
    if (value == nullptr || !value->is_string()) continue;
    auto text = unicode::trim(value->get_ref<const std::string&>());
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::int64_t> time_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_rfc3339_ms(*text);
}

// The second spelling is tried only when the first is absent; a displayContent without any text
// goes straight on to the message's ordinary keys.
std::optional<std::string> display_text(const json& message) {
  if (const json* value = member_of(message, "displayContent")) {
    if (auto text = extract_text_from_value_inner(*value, 0)) return text;
  } else if (const json* value = member_of(message, "display_content")) {
    if (auto text = extract_text_from_value_inner(*value, 0)) return text;
  }
  return extract_message_text(message);
}

// Unlike display_text, this tries both spellings and does not fall back to the ordinary keys, so
// none means the message has no separate display text.
std::optional<std::string> reference_text(const json& message) {
  for (const char* key : {"displayContent", "display_content"}) {
    if (const json* value = member_of(message, key)) {
      if (auto text = extract_text_from_value_inner(*value, 0)) return text;
    }
  }
  return std::nullopt;
}

// Accepts whole numbers that fit a signed 64-bit integer, in either notation: 12 and 12.0 both
// give 12, while 12.5 gives none.
std::optional<std::int64_t> token_count(const json& tokens, const char* key) {
  const json* value = member_of(tokens, key);
  if (value == nullptr) return std::nullopt;
  // The library's is_number_integer also holds for unsigned values, so this test must come first
  // for the check against the signed maximum to take effect.
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    double d = value->get<double>();
    // The upper bound is exclusive because 2^63 exists as a double but not as an int64, and
    // casting it would be undefined. NaN fails the trunc comparison and the infinities fail the
    // range.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::string lower_type(const json& message) {
  auto type = plain_string(message, "type");
  return type ? core::ascii_lower(*type) : std::string();
}

// The sort key is kept apart from the item because an item may carry a timestamp string that does
// not parse, while its sort_time has fallen back to the message's time.
struct TimelineEntry {
  std::optional<std::int64_t> sort_time;
  GeminiSessionMessage item;
  std::size_t sequence = 0;
};

// The caller's counter n advances once per kept thought and once per tool call, even for a call
// with its own id. With n at 0, a message "m1" with two thoughts and a call lacking an id gives
// m1-reasoning-1, m1-reasoning-2, m1-tool-3 and, for the call's result, m1-tool-3-result.
void append_assistant_items(const json& message, const std::string& message_id, const std::optional<std::string>& timestamp,
                            std::uint64_t& n, std::vector<GeminiSessionMessage>& out) {
  std::optional<std::int64_t> message_time = time_of(timestamp);
  std::vector<TimelineEntry> timeline;
  auto add = [&](GeminiSessionMessage item, const std::optional<std::string>& own) {
    item.timestamp = own ? own : timestamp;
    std::optional<std::int64_t> sort_time = time_of(item.timestamp);
    if (!sort_time) sort_time = message_time;
    // The size before the push is the entry's insertion index, which breaks ties in the sort
    // below.
    timeline.push_back({sort_time, std::move(item), timeline.size()});
  };
  if (const json* thoughts = member_of(message, "thoughts"); thoughts && thoughts->is_array()) {
    for (const auto& thought : *thoughts) {
      auto subject = first_trimmed(thought, {"subject"});
      auto description = first_trimmed(thought, {"description"});
      std::string text;
      if (subject && description) {
        text = *subject + ": " + *description;
      } else if (subject || description) {
        text = subject ? *subject : *description;
      } else {
        // Skipping happens before n advances, so blank thoughts leave no gap in the ids.
        continue;
      }
      ++n;
      add({.id = message_id + "-reasoning-" + std::to_string(n), .role = "assistant", .text = std::move(text),
           .kind = "reasoning"},
          first_trimmed(thought, {"timestamp", "createdAt", "updatedAt"}));
    }
  }
  if (const json* calls = member_of(message, "toolCalls"); calls && calls->is_array()) {
    for (const auto& raw_call : *calls) {
      // A call that is not an object becomes an empty one and still shows as a bare item titled
      // "tool". The pointers taken below refer into this copy, so it has to live for the whole
      // iteration.
      const json call = raw_call.is_object() ? raw_call : json::object();
      ++n;
      std::string call_id = plain_string(call, "id").value_or(message_id + "-tool-" + std::to_string(n));
      const json* name_value = member_of(call, "displayName");
      if (name_value == nullptr) name_value = member_of(call, "name");
      std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : "tool";
      const json* input = member_of(call, "args");
      if (input == nullptr) input = member_of(call, "input");
      GeminiSessionMessage item{.id = call_id, .role = "assistant", .kind = "tool", .tool_type = name, .title = name};
      if (input != nullptr) {
        item.text = types::write_json(*input, types::JsonForm::File);
        item.tool_input = *input;
      }
      add(std::move(item), first_trimmed(call, {"timestamp", "startedAt", "createdAt"}));

      std::optional<std::string> result_text = first_trimmed(call, {"resultDisplay"});
      const json* result = member_of(call, "result");
      // The raw result is serialized only when resultDisplay is missing or blank; tool_output
      // receives the raw result in either case.
      if (!result_text && result != nullptr) result_text = types::write_json(*result, types::JsonForm::Answer);
      if (!result_text) continue;
      auto status = plain_string(call, "status");
      std::string lowered_status = status ? core::ascii_lower(*status) : std::string();
      std::string_view lead = unicode::trim(*result_text);
      // Status or text alone is enough: "ERROR: no file" under the status "success" becomes an
      // error item. Only the first five bytes of the trimmed text are compared.
      bool error = lowered_status == "error" || lowered_status == "failed" || lowered_status == "failure" ||
                   lowered_status == "canceled" || lowered_status == "cancelled" ||
                   core::ascii_lower(lead.substr(0, 5)) == "error";
      GeminiSessionMessage result_item{.id = call_id + "-result",
                                       .role = "assistant",
                                       .text = *result_text,
                                       .kind = "tool",
                                       .tool_type = error ? "error" : "result",
                                       .title = error ? "Error" : "Result"};
      if (result != nullptr) result_item.tool_output = *result;
      // When endedAt is missing and the call has a "timestamp", both items carry the same time and
      // the insertion index keeps the result behind its call.
      add(std::move(result_item), first_trimmed(call, {"endedAt", "timestamp", "updatedAt"}));
    }
  }
  if (auto text = display_text(message); text && !unicode::trim(*text).empty()) {
    // Added last and without a time of its own, the text follows thoughts and tools that share the
    // message's time but precedes those stamped later.
    add({.id = message_id, .role = "assistant", .text = *text, .kind = "message"}, std::nullopt);
  }
  // Timed entries come before untimed ones. Comparing has_value first keeps this a strict weak
  // ordering, which the sort requires when both kinds are present.
  std::stable_sort(timeline.begin(), timeline.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
    if (a.sort_time.has_value() != b.sort_time.has_value()) return a.sort_time.has_value();
    if (a.sort_time && *a.sort_time != *b.sort_time) return *a.sort_time < *b.sort_time;
    return a.sequence < b.sequence;
  });
  for (auto& entry : timeline) out.push_back(std::move(entry.item));
}

}  // namespace

// An object yields the text of one member, an array joins the texts of its elements. A direct
// string beats nested text: {"text":"a","parts":["b"]} gives "a", while
// {"parts":[{"text":"a"},{"text":"b"}]} gives "a" and "b" on two lines. summary_text in
// chat_summary.cpp has to keep the same key order.
std::optional<std::string> extract_text_from_value_inner(const json& value, int depth) {
  // Bounds the recursion on deeply nested input; callers start at 0, so levels 0 to 6 are read.
  if (depth >= 7) return std::nullopt;
  if (value.is_string()) {
    auto text = unicode::trim(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  if (value.is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& element : value) {
      if (auto text = extract_text_from_value_inner(element, depth + 1)) {
        if (any) joined += "\n";
        joined += *text;
        any = true;
      }
    }
    if (!any) return std::nullopt;
    return joined;
  }
  if (value.is_object()) {
    if (auto text = first_trimmed(value, {"delta", "text", "message", "content", "output", "result", "response"}))
      return text;
    for (const char* key :
         {"content", "message", "part", "parts", "result", "output", "response", "data", "payload", "item", "items"}) {
      if (const json* inner = member_of(value, key)) {
        if (auto text = extract_text_from_value_inner(*inner, depth + 1)) return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_message_text(const json& message) {
  for (const char* key : {"content", "message", "output", "result", "response", "payload", "data"}) {
    if (const json* inner = member_of(message, key)) {
      if (auto text = extract_text_from_value_inner(*inner, 0)) return text;
    }
  }
  return std::nullopt;
}

bool is_session_context_message(const json& message) {
  if (lower_type(message) != "user") return false;
  auto text = display_text(message);
  return text && is_session_context_text(*text);
}

bool is_context_only_chat(const json& document) {
  const json* messages = member_of(document, "messages");
  // all_of is true for an empty range, so without the empty test a chat with no messages would
  // count as context only.
  if (messages == nullptr || !messages->is_array() || messages->empty()) return false;
  return std::all_of(messages->begin(), messages->end(), [](const json& m) { return is_session_context_message(m); });
}

std::optional<GeminiSessionSummary> parse_summary_from_value(const fs::path& path, const json& value) {
  auto session_id = plain_string(value, "sessionId");
  if (!session_id) return std::nullopt;
  const json* messages = member_of(value, "messages");
  // A "messages" member that is not an array counts as absent; the row is still built, with a
  // message count of 0.
  if (messages != nullptr && !messages->is_array()) messages = nullptr;
  GeminiSessionSummary out;
  out.session_id = *session_id;
  auto created = time_of(plain_string(value, "startTime"));
  if (!created && messages && !messages->empty()) created = time_of(plain_string((*messages)[0], "timestamp"));
  auto updated = time_of(plain_string(value, "lastUpdated"));
  // Walks back from the end to the nearest timestamp that parses, so a last message without one
  // does not push the row to the current time.
  if (!updated && messages) {
    for (auto it = messages->rbegin(); it != messages->rend() && !updated; ++it)
      updated = time_of(plain_string(*it, "timestamp"));
  }
  out.created_at = created ? *created : now_ms();
  out.updated_at = updated ? *updated : now_ms();
  std::optional<std::string> first;
  if (messages) {
    for (const auto& message : *messages) {
      if (plain_string(message, "type") != "user") continue;
      auto text = display_text(message);
      if (!text || is_session_context_text(*text)) continue;
      first = std::move(text);
      break;
    }
  }
  if (first) {
    // A text of 60 scalars stays whole; one of 61 becomes its first 60 plus the ellipsis.
    if (unicode::scalar_count(*first) > kFirstMessageScalars) {
      first = std::string(unicode::truncate_scalars(*first, kFirstMessageScalars)) + "\u2026";
    }
    out.first_message = std::move(*first);
  } else {
    // A file name may hold arbitrary bytes, hence the UTF-8 check before it serves as a title.
    std::string stem = path.stem().native();
    out.first_message = !stem.empty() && unicode::is_valid_utf8(stem) ? stem : "Gemini Session";
  }
  out.message_count = messages ? messages->size() : 0;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A failed size lookup leaves the field at its default and the row is still returned.
  if (!ec) out.file_size_bytes = size;
  out.engine = "gemini";
  out.canonical_session_id = out.session_id;
  out.attribution_status = "strict-match";
  return out;
}

GeminiSessionLoadResult parse_messages_from_value(const json& value) {
  GeminiSessionLoadResult out;
  const json* messages = member_of(value, "messages");
  if (messages == nullptr || !messages->is_array()) return out;
  std::uint64_t n = 0;
  for (const auto& message : *messages) {
    // Types compare without regard to ASCII case; messages of a type not handled below add no
    // items.
    std::string type = lower_type(message);
    auto timestamp = plain_string(message, "timestamp");
    std::string message_id;
    if (auto id = plain_string(message, "id")) {
      message_id = std::move(*id);
    } else {
      // This advances even when the message is skipped further down, and reasoning and tool ids
      // draw on the same counter, so numbers in generated message ids may jump.
      ++n;
      message_id = "gemini-msg-" + std::to_string(n);
    }
    if (type == "user") {
      // The CLI's own context is not the user's to see.
      if (is_session_context_message(message)) continue;
      auto images = extract_message_images(message, reference_text(message));
      std::string text = display_text(message).value_or("");
      // References are removed only when there are images to show in their place; otherwise the
      // typed "@shot.png" stays readable in the text.
      if (!images.empty()) text = strip_image_at_references(text);
      if (const json* content = member_of(message, "content")) {
        auto count = count_inline_images(*content);
        // The placeholder stands in for images that were counted but gave no source to show. The
        // text "look" with three of them becomes "look" and, on the next line, "[image x3]".
        if (count > 0 && images.empty()) {
          std::string placeholder = count == 1 ? "[image]" : "[image x" + std::to_string(count) + "]";
          text = unicode::trim(text).empty() ? placeholder : text + "\n" + placeholder;
        }
      }
      if (images.empty() && unicode::trim(text).empty()) continue;
      GeminiSessionMessage item{.id = message_id, .role = "user", .text = std::move(text), .kind = "message"};
      if (!images.empty()) item.images = std::move(images);
      item.timestamp = timestamp;
      out.messages.push_back(std::move(item));
    } else if (type == "model" || type == "gemini" || type == "assistant") {
      append_assistant_items(message, message_id, timestamp, n, out.messages);
      if (const json* tokens = member_of(message, "tokens")) {
        GeminiSessionUsage usage;
        usage.input_tokens = token_count(*tokens, "input");
        usage.output_tokens = token_count(*tokens, "output");
        usage.cache_read_input_tokens = token_count(*tokens, "cached");
        // Replaced, not summed: the load reports the counts of the last assistant message that has
        // "tokens".
        out.usage = usage;
      }
    }
  }
  return out;
}

}  // namespace tolvex::engine::gemini_history
