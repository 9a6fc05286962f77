/*
 * Holds the search rules for times, integers, models, session ids, working folders, message texts
 * and tool outputs, written as templates over a JSON view type V. Small helpers carry the larger
 * ones: object_at opens a nested object, string_at and trimmed_view take text from a value, and
 * the extractors go through a fixed order of places with them. Some stop at the first key present,
 * others at the first usable value, and that difference is part of each rule. No state is kept
 * between calls. Results of type std::string are copies, while trimmed_view refers to the parsed
 * line, which must outlive it.
 */
#pragma once
// The value readers over either view of json_view.h. Included by .cpp files.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "core/unicode.h"
#include "session_logs/json_view.h"
#include "local_usage/value_readers.h"

namespace tolvex::local_usage::detail {

using Keys = std::initializer_list<std::string_view>;

// A "timestamp" member's value in milliseconds: seconds or milliseconds as
// a number, or RFC 3339 text.
template <class V>
std::optional<std::int64_t> timestamp_value_ms(const std::optional<V>& value) {
  if (!value) return std::nullopt;
  if (value->is_number()) {
    std::int64_t n = value->number_i64();
    // Numbers of up to twelve digits are taken as seconds: 1700000000 becomes 1700000000000, while
    // 1700000000000 is kept as milliseconds. The bound also keeps the product far from overflow.
    // Zero and negative numbers pass through unchanged.
    if (n >= 1 && n <= 999999999999LL) return n * 1000;
    return n;
  }
  if (value->is_string()) return parse_rfc3339_ms(value->str());
  return std::nullopt;
}

template <class V>
std::optional<std::int64_t> timestamp_ms(const V& line) {
  return timestamp_value_ms(line.get("timestamp"));
}

// Accepts text only; a number, which timestamp_ms would take, gives none here.
template <class V>
std::optional<std::int64_t> claude_timestamp(const V& line) {
  auto value = line.get("timestamp");
  if (!value || !value->is_string()) return std::nullopt;
  return parse_rfc3339_ms(value->str());
}

std::int64_t parse_i64_text(std::string_view text);

// Numbers and numeric text count alike; null, booleans, arrays and objects give 0.
template <class V>
std::int64_t i64_of(const V& value) {
  if (value.is_number()) return value.number_i64();
  if (value.is_string()) return parse_i64_text(value.str());
  return 0;
}

// The first key present decides, even when its value is unusable.
template <class V>
std::int64_t read_i64(const V& object, Keys keys) {
  for (auto key : keys) {
    if (auto value = object.get(key)) return i64_of(*value);
  }
  return 0;
}

// Goes on to the second key when the first holds something other than an object, unlike read_i64,
// which stops at the first key present.
template <class V>
std::optional<V> find_usage_map(const V& object, std::string_view first, std::string_view second) {
  for (auto key : {first, second}) {
    auto value = object.get(key);
    if (value && value->is_object()) return value;
  }
  return std::nullopt;
}

// The text is returned as it is, so an empty or blank string still counts as found. trimmed_string
// is the variant that turns those away.
template <class V>
std::optional<std::string> string_at(const std::optional<V>& value) {
  if (value && value->is_string()) return std::string(value->str());
  return std::nullopt;
}

// Skips missing, non-string and blank values until a key gives text: with "id" blank and
// "session_id" set to " a1 ", the keys "id", "session_id" give "a1".
template <class V>
std::optional<std::string> read_string_from_object(const V& object, Keys keys) {
  for (auto key : keys) {
    auto value = object.get(key);
    if (!value || !value->is_string()) continue;
    auto text = unicode::trim(value->str());
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

template <class V>
std::optional<V> object_at(const V& object, std::string_view key) {
  auto value = object.get(key);
  if (value && value->is_object()) return value;
  return std::nullopt;
}

// The payload's own "model" goes before the one in its "info". Without a payload object there is
// no answer.
template <class V>
std::optional<std::string> model_from_turn_context(const V& line) {
  auto payload = object_at(line, "payload");
  if (!payload) return std::nullopt;
  if (auto model = string_at(payload->get("model"))) return model;
  if (auto info = object_at(*payload, "info")) return string_at(info->get("model"));
  return std::nullopt;
}

// Searches from the inside out: "info", then the payload, then the line. The line's own "model" is
// reached only if a payload object exists.
template <class V>
std::optional<std::string> model_from_token_count(const V& line) {
  auto payload = object_at(line, "payload");
  if (!payload) return std::nullopt;
  if (auto info = object_at(*payload, "info")) {
    // "model_name" is read only when "model" is absent. A "model" that is not a string leads on to
    // the payload instead.
    if (auto model = info->get("model")) {
      if (model->is_string()) return std::string(model->str());
    } else if (auto name = string_at(info->get("model_name"))) {
      return name;
    }
  }
  if (auto model = string_at(payload->get("model"))) return model;
  return string_at(line.get("model"));
}

template <class V>
std::optional<V> meta_of(const V& payload) {
  if (auto meta = object_at(payload, "session_meta")) return meta;
  return object_at(payload, "sessionMeta");
}

// The line's own keys go first, then the payload, then the session meta inside the payload.
template <class V>
std::optional<std::string> session_id_of(const V& line) {
  if (!line.is_object()) return std::nullopt;
  for (auto key : {"session_id", "sessionId", "id"}) {
    auto value = line.get(key);
    if (!value) continue;
    if (value->is_string()) {
      auto text = unicode::trim(value->str());
      if (!text.empty()) return std::string(text);
    }
    // The first key present ends this loop, usable or not. With a blank "session_id" the line's
    // "id" is not read and the search moves on to the payload.
    break;
  }
  auto payload = object_at(line, "payload");
  if (!payload) return std::nullopt;
  if (auto id = read_string_from_object(*payload, {"id", "session_id", "sessionId"})) return id;
  if (auto meta = meta_of(*payload)) return read_string_from_object(*meta, {"id", "session_id", "sessionId"});
  return std::nullopt;
}

// A string value trimmed, as a view into the parsed line; none when blank.
template <class V>
std::optional<std::string_view> trimmed_view(const std::optional<V>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto text = unicode::trim(value->str());
  if (text.empty()) return std::nullopt;
  return text;
}

// Copies the text, so the result may outlive the parsed line.
template <class V>
std::optional<std::string> trimmed_string(const std::optional<V>& value) {
  auto text = trimmed_view(value);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Tries the direct places first: the line, its payload, then the payload's context objects. Only
// if none holds a non-blank "cwd" is one meta object chosen and read.
template <class V>
std::optional<std::string> cwd_of(const V& line) {
  if (!line.is_object()) return std::nullopt;
  if (auto cwd = trimmed_string(line.get("cwd"))) return cwd;
  auto payload = object_at(line, "payload");
  if (payload) {
    if (auto cwd = trimmed_string(payload->get("cwd"))) return cwd;
    for (auto key : {"context", "turnContext", "turn_context"}) {
      if (auto inner = object_at(*payload, key)) {
        if (auto cwd = trimmed_string(inner->get("cwd"))) return cwd;
      }
    }
  }
  // The first object found is the only one followed: the line's session meta, or else the
  // payload's "context". Its "cwd" member is read last, after a step into a session meta nested in
  // it.
  std::optional<V> meta;
  if (auto m = object_at(line, "session_meta")) {
    meta = m;
  } else if (auto m2 = object_at(line, "sessionMeta")) {
    meta = m2;
  } else if (payload) {
    meta = object_at(*payload, "context");
  }
  if (meta) {
    if (auto inner = meta_of(*meta)) meta = inner;
  } else if (payload) {
    for (auto key : {"turnContext", "turn_context", "session_meta", "sessionMeta"}) {
      if (auto m = object_at(*payload, key)) {
        meta = m;
        break;
      }
    }
  }
  if (!meta) return std::nullopt;
  return read_string_from_object(*meta, {"cwd"});
}

// No cut: the whole text.
inline constexpr std::size_t kWholeText = std::string_view::npos;

// A message's text cut for its one-line summary and the harness test: past
// `limit` bytes, just after a visible ASCII character, so that trimming takes
// nothing off the cut end and its first characters are the whole text's.
// Whole when there is no such place.
inline std::size_t summary_head_size(std::string_view text, std::size_t limit) {
  // p counts the bytes kept, so it starts at 1 or more to make p - 1 a valid index. With limit 3,
  // "ab cd" has a blank as its third byte and is cut after "c", at 4. Ending on an ASCII byte
  // never splits a UTF-8 sequence. With kWholeText the loop does not run.
  for (std::size_t p = std::max<std::size_t>(limit, 1); p < text.size(); ++p) {
    auto c = static_cast<unsigned char>(text[p - 1]);
    if (c > 0x20 && c < 0x7f) return p;
  }
  return text.size();
}
inline std::string summary_head(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, summary_head_size(text, limit)));
}

// The first non-blank string of "text", "value", "content" of each object
// part, joined by blank lines. Parts past what summary_head(text, limit)
// keeps are left out.
template <class V>
std::optional<std::string> joined_part_texts(const V& list, std::size_t limit = kWholeText) {
  std::string out;
  bool any = false;
  list.for_each_element([&](const V& element) {
    if (!element.is_object()) return true;
    for (auto key : {"text", "value", "content"}) {
      if (auto text = trimmed_view(element.get(key))) {
        if (any) out += "\n\n";
        out += *text;
        any = true;
        break;
      }
    }
    // Goes on until the text is at least twice the limit, 2048 bytes for a limit of 1024, and a
    // cut has been found inside it. Without a cut a later part could still change the head. With
    // kWholeText each part is read.
    return out.size() / 2 < limit || summary_head_size(out, limit) == out.size();
  });
  if (!any) return std::nullopt;
  return out;
}

// With a limit, the text as summary_head cuts it, without copying the rest
// of a long message (the harness sends kilobytes of context as user messages).
template <class V>
std::optional<std::string> codex_message_text(const V& payload, std::size_t limit = kWholeText) {
  // A blank or unusable "content" does not end the search; "text" and then "message" are tried
  // after it.
  auto content = payload.get("content");
  if (content && content->is_string()) {
    if (auto text = trimmed_view(content)) return summary_head(*text, limit);
  } else if (content && content->is_array()) {
    if (auto joined = joined_part_texts(*content, limit)) {
      auto text = unicode::trim(*joined);
      if (!text.empty()) return summary_head(text, limit);
    }
  }
  if (auto text = trimmed_view(payload.get("text"))) return summary_head(*text, limit);
  if (auto text = trimmed_view(payload.get("message"))) return summary_head(*text, limit);
  return std::nullopt;
}

// The part of a message its summary reads.
inline constexpr std::size_t kMessageHeadBytes = 1024;
// truncate_summary decides on the first 46 scalar values, at most 184 bytes of UTF-8, so this head
// gives it the same result as the whole text.
template <class V>
std::optional<std::string> codex_message_head(const V& payload) {
  return codex_message_text(payload, kMessageHeadBytes);
}

// Calls itself for nested values. A string comes back untrimmed; an array joins its non-blank
// texts with line breaks, so parts with "text" a and b give a and b on two lines.
template <class V>
std::string tool_output_text(const V& value) {
  if (value.is_string()) return std::string(value.str());
  if (value.is_array()) {
    std::string out;
    bool any = false;
    value.for_each_element([&](const V& element) {
      auto text = tool_output_text(element);
      if (!unicode::trim(text).empty()) {
        if (any) out += "\n";
        out += text;
        any = true;
      }
      return true;
    });
    return any ? out : value.compact_text();
  }
  if (value.is_object()) {
    // The order decides when several members hold text. A blank one is passed over: an empty
    // "stdout" lets "stderr" answer. If none has text, the object's own compact text is returned.
    for (auto key : {"output", "stdout", "stderr", "text", "message", "result"}) {
      if (auto inner = value.get(key)) {
        auto text = tool_output_text(*inner);
        if (!unicode::trim(text).empty()) return text;
      }
    }
  }
  return value.compact_text();
}

// Unlike tool_output_text this does not look inside arrays or objects; a string comes back without
// quotes, anything else as compact text.
template <class V>
std::string stringify_tool_output(const V& value) {
  if (value.is_string()) return std::string(value.str());
  return value.compact_text();
}

}  // namespace tolvex::local_usage::detail
