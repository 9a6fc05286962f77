/*
 * Turns what the Claude CLI prints into typed values: texts, tool calls and results, token usage,
 * compaction signals and permission refusals. The functions keep no state of their own between
 * calls, so per-turn bookkeeping is the caller's job. Most JSON readers look a key up with member
 * and pass the result to string_of, which takes a null pointer, so an absent or mistyped field
 * ends as "no value" rather than an exception. Because field names vary in place and spelling,
 * many readers try several keys in a fixed order, and that order decides which value wins. Refusal
 * handling builds up in layers: the denial text is recognised first, then the tool name is
 * classified, and the command is looked at last.
 */
#include "engine/claude/stream_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <unistd.h>

#include "core/env.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

namespace {

// Keys are tried in the order given and the first one found wins; the choice rests on presence,
// not on whether the value turns out to be usable.
const json* first_member(const json& v, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (auto* m = member(v, k)) return m;
  return nullptr;
}

bool is_blank(std::string_view s) { return core::trim(s).empty(); }

std::string lower(std::string_view s) { return core::ascii_lower(s); }

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Length of the longest prefix of `text` that is at most `limit` bytes and
// ends on a character boundary.
std::size_t char_boundary_at_most(std::string_view text, std::size_t limit) {
  // This return also keeps the loop below from indexing text[limit] beyond the end. Bytes of the
  // form 10xxxxxx are UTF-8 continuation bytes, so the loop steps back until the cut falls before
  // a lead byte.
  if (limit >= text.size()) return text.size();
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

std::string write_compact(const json& value) { return types::write_json(value, types::JsonForm::Answer); }

}  // namespace

// ---- texts ----

std::string merge_text_chunks(std::string_view existing, std::string_view incoming) {
  // Joins two pieces that may repeat or overlap. A piece already contained in the other adds
  // nothing; otherwise the longest tail of existing that is also a head of incoming is written
  // once. "Hello wor" and "world" share "wor", so only "ld" is appended and the result is "Hello
  // world".
  if (incoming.empty()) return std::string(existing);
  if (existing.empty()) return std::string(incoming);
  // Containment anywhere counts, not just at the end: "a b c" followed by "b" stays "a b c".
  // Callers therefore cannot use this to append text whose repeats matter.
  if (contains(existing, incoming)) return std::string(existing);
  // Covers an incoming piece that is a fuller snapshot of the same text: it replaces the old one
  // instead of being appended.
  if (contains(incoming, existing)) return std::string(incoming);
  if (existing.starts_with(incoming)) return std::string(existing);
  std::size_t best = 0;
  // Lengths run from longest to shortest so that the first match is the largest overlap. Stopping
  // at a shorter one would leave part of the shared text doubled.
  for (std::size_t len = std::min(existing.size(), incoming.size()); len > 0; --len) {
    // An overlap that ends inside a multi-byte character is passed over; cutting there would start
    // the appended rest with a stray continuation byte.
    if (char_boundary_at_most(incoming, len) != len) continue;
    if (existing.ends_with(incoming.substr(0, len))) {
      best = len;
      break;
    }
  }
  std::string out(existing);
  out.append(incoming.substr(best));
  return out;
}

namespace {
// Shared body of the two readers below; the flag selects which block types count. Blocks go
// through merge_text_chunks, so a block that repeats earlier text is not added twice. The result
// keeps its outer whitespace, but text that is only whitespace gives no value.
std::optional<std::string> concat_blocks(const json& blocks, bool reasoning) {
  if (!blocks.is_array()) return std::nullopt;
  std::string out;
  for (const auto& b : blocks) {
    auto type = string_of(member(b, "type"));
    if (!type) continue;
    std::optional<std::string> text;
    if (!reasoning && *type == "text") {
      text = string_of(member(b, "text"));
    } else if (reasoning && (*type == "thinking" || *type == "reasoning")) {
      // The first key that holds a string ends the search, even when that string is empty.
      for (auto k : {"thinking", "reasoning", "text"})
        if ((text = string_of(member(b, k)))) break;
    }
    if (text) out = merge_text_chunks(out, *text);
  }
  if (is_blank(out)) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::string> concat_text_blocks(const json& blocks) { return concat_blocks(blocks, false); }
std::optional<std::string> concat_reasoning_blocks(const json& blocks) { return concat_blocks(blocks, true); }

// Looks for the content in four places, in this order: message.content, content,
// result.message.content, result.content. The first one present is used alone: if it yields no
// text, the later places are not tried. String and single-object content is trimmed, while array
// content keeps the spacing of its merged blocks.
std::optional<std::string> extract_result_text(const json& value) {
  const json* content = nullptr;
  if (auto* m = member(value, "message")) content = member(*m, "content");
  if (!content) content = member(value, "content");
  if (!content) {
    if (auto* r = member(value, "result")) {
      if (auto* m = member(*r, "message")) content = member(*m, "content");
      if (!content) content = member(*r, "content");
    }
  }
  if (!content) return std::nullopt;
  if (content->is_string()) {
    auto t = core::trim(content->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (content->is_array()) return concat_text_blocks(*content);
  if (content->is_object()) {
    if (string_of(member(*content, "type")) == "text") {
      auto t = string_of(member(*content, "text"));
      if (t && !is_blank(*t)) return std::string(core::trim(*t));
    }
  }
  return std::nullopt;
}

// Unlike the other text readers, this one neither trims nor rejects whitespace: a delta of a
// single space or newline is part of the streamed answer, and dropping it would join words or
// lines. Only an empty string moves on to the next key.
std::optional<std::string> extract_delta_text_from_event(const json& value) {
  auto nonempty = [](const json* v) -> std::optional<std::string> {
    auto s = string_of(v);
    if (s && !s->empty()) return s;
    return std::nullopt;
  };
  if (auto s = nonempty(member(value, "delta"))) return s;
  if (auto s = nonempty(member(value, "text"))) return s;
  if (auto* part = member(value, "part")) {
    for (auto k : {"delta", "text", "content"})
      if (auto s = nonempty(member(*part, k))) return s;
  }
  return std::nullopt;
}

// A blank or non-string value does not stop the search. With keys command and cmd, {"command":"
// ","cmd":"ls "} gives "ls".
std::optional<std::string> extract_string_field(const json& value, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    auto s = string_of(member(value, k));
    if (s && !is_blank(*s)) return std::string(core::trim(*s));
  }
  return std::nullopt;
}

// ---- tools ----

std::optional<std::string> extract_claude_tool_name(const json& block) {
  // tool_name is consulted only when name is absent. A name that is present but blank or not a
  // string yields no tool name.
  const json* name = member(block, "name");
  if (!name) name = member(block, "tool_name");
  auto s = string_of(name);
  if (!s || is_blank(*s)) return std::nullopt;
  return std::string(core::trim(*s));
}

// Returns a copy of the input as it stands, whatever its JSON type, so the caller may keep it
// after the parsed line is gone.
std::optional<json> extract_claude_tool_input(const json& block) {
  if (auto* v = member(block, "input")) return *v;
  if (auto* v = member(block, "tool_input")) return *v;
  return std::nullopt;
}

// Equal inputs give equal text, which lets two inputs be compared as strings. The optional always
// holds a value here.
std::optional<std::string> tool_input_signature(const json& value) { return write_compact(value); }

namespace {
// Decides whether an error member really reports one. False, a blank string, an empty array or
// object and null do not; any number does, including 0.
bool truthy_error(const json& e) {
  if (e.is_boolean()) return e.get<bool>();
  if (e.is_number()) return true;
  if (e.is_string()) return !is_blank(e.get_ref<const std::string&>());
  if (e.is_array() || e.is_object()) return !e.empty();
  return false;
}
const json* is_error_member(const json& v) {
  if (auto* m = member(v, "is_error")) return m;
  return member(v, "isError");
}
}  // namespace

// The sources are ranked and the first that speaks decides. An explicit boolean flag is final,
// even when false: a block with is_error false and error "x" is not an error. A flag that is not a
// boolean is ignored and the next source is asked.
bool tool_result_is_error(const json& block, const json& line) {
  if (auto* m = is_error_member(block); m && m->is_boolean()) return m->get<bool>();
  if (auto* m = is_error_member(line); m && m->is_boolean()) return m->get<bool>();
  if (auto* e = member(block, "error"); e && !e->is_null() && truthy_error(*e)) return true;
  // The last source is the result object on the line itself, reached only when neither flag nor
  // block settled the matter.
  const json* result = member(line, "toolUseResult");
  if (!result) result = member(line, "tool_use_result");
  if (result) {
    if (auto* e = member(*result, "error")) return !e->is_null() && truthy_error(*e);
  }
  return false;
}

// Recursive search for readable text. Strings are trimmed, array elements that yield text are
// joined with newlines, and objects are searched by key. ["a",{"text":"b"}] gives "a" and "b" on
// two lines. Bare numbers, booleans and null give nothing.
std::optional<std::string> extract_tool_result_text(const json& value) {
  if (value.is_string()) {
    auto t = core::trim(value.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (value.is_array()) {
    std::string out;
    bool any = false;
    for (const auto& e : value) {
      if (auto t = extract_tool_result_text(e)) {
        if (any) out += "\n";
        out += *t;
        any = true;
      }
    }
    if (!any) return std::nullopt;
    return out;
  }
  if (value.is_object()) {
    // Order matters: the first key whose value yields text wins and the others are left out. Blank
    // values are passed over, so {"stdout":"","stderr":"boom"} gives "boom", but when both hold
    // text only stdout is returned.
    for (auto k : {"output", "stdout", "stderr", "text", "preview", "message", "error", "response", "result",
                   "content", "tool_output", "file", "loaded", "todos"}) {
      if (auto* m = member(value, k))
        if (auto t = extract_tool_result_text(*m)) return t;
    }
    if (string_of(member(value, "type")) == "text") {
      auto t = string_of(member(value, "text"));
      if (t && !is_blank(*t)) return std::string(core::trim(*t));
    }
    // A non-empty object without readable text under those keys is shown as JSON, so {"code":1}
    // still produces output; only an empty object gives none.
    if (value.empty()) return std::nullopt;
    return types::write_json(value, types::JsonForm::File);
  }
  return std::nullopt;
}

// The block's own content comes before the result attached to the line. Within the block only the
// first key present is examined; when it holds no text the search goes on to the line, not to the
// block's other keys.
std::optional<std::string> extract_tool_result_output(const json& block, const json& line) {
  if (auto* src = first_member(block, {"content", "tool_output", "output", "result"}))
    if (auto t = extract_tool_result_text(*src)) return t;
  if (auto* r = member(line, "toolUseResult"))
    if (auto t = extract_tool_result_text(*r)) return t;
  if (auto* r = member(line, "tool_use_result"))
    if (auto t = extract_tool_result_text(*r)) return t;
  return std::nullopt;
}

// Always returns an array, empty when the options are not one. Entries without a non-empty label
// are dropped and the rest keep their order; each is rebuilt with just label and description, so
// other fields do not pass through.
json filter_question_options(const json& options) {
  json out = json::array();
  if (!options.is_array()) return out;
  for (const auto& o : options) {
    auto label = string_of(member(o, "label"));
    if (!label || label->empty()) continue;
    auto desc = string_of(member(o, "description"));
    json entry = json::object();
    entry["description"] = desc.value_or("");
    entry["label"] = *label;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::int64_t> integer_index(const json& block) {
  auto* i = member(block, "index");
  if (!i) return std::nullopt;
  // In nlohmann::json, is_number_integer is also true for unsigned values, so these are excluded
  // here and handled next with a range check. An unsigned value above the int64 maximum gives no
  // index instead of wrapping to a negative one; a float such as 1.0 gives none either.
  if (i->is_number_integer() && !i->is_number_unsigned()) return i->get<std::int64_t>();
  if (i->is_number_unsigned()) {
    auto u = i->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// ---- lines ----

bool is_claude_stream_control_line(std::string_view line) {
  // Recognises lines that frame a stream and carry no event of their own: the end marker, with or
  // without its data prefix, and event-name lines. The prefixed marker matches in any letter case,
  // the bare one only in capitals.
  auto t = core::trim(line);
  if (lower(t) == "data: [done]") return true;
  if (t == "[DONE]") return true;
  return t.starts_with("event:");
}

bool looks_like_claude_runtime_error(std::string_view line) {
  auto t = core::trim(line);
  if (t.empty()) return false;
  auto l = lower(t);
  // The two prefixes must open the line, so "Error: x" matches but "no error: x" does not. The
  // JSON message counts anywhere, since other words may come before it.
  return l.starts_with("api error:") || l.starts_with("error:") || contains(l, "unexpected end of json input");
}

bool is_valid_claude_stream_event(const json& value) {
  static constexpr std::string_view kTypes[] = {
      "user",         "error",          "system",          "result",          "message",
      "tool_use",     "assistant",      "text_delta",      "tool_result",     "stream_event",
      "message_delta", "thinking_delta", "reasoning_delta", "output_text_delta", "assistant_message",
      "assistant_message_delta"};
  auto* t = member(value, "type");
  // Types match exactly and with their letter case, so an unlisted type makes the whole value
  // invalid. A new event type has to be added to the list above before it is accepted here.
  if (!t || !t->is_string()) return false;
  const auto& s = t->get_ref<const std::string&>();
  return std::ranges::find(kTypes, std::string_view(s)) != std::end(kTypes);
}

// Finds the model that produced the message. A fallback block naming its target model outranks
// message.model, because the latter need not be the model that took over.
std::optional<std::string> served_model_from_event(const json& value) {
  const json* message = member(value, "message");
  if (!message) {
    if (auto* e = member(value, "event")) message = member(*e, "message");
  }
  if (!message) return std::nullopt;
  if (auto* content = member(*message, "content"); content && content->is_array()) {
    for (const auto& b : *content) {
      if (string_of(member(b, "type")) != "fallback") continue;
      auto* to = member(b, "to");
      auto model = to ? string_of(member(*to, "model")) : std::nullopt;
      if (model) {
        // An empty target ends the search with no model, rather than reporting message.model,
        // which the fallback has put in doubt.
        if (model->empty()) return std::nullopt;
        return model;
      }
    }
  }
  auto model = string_of(member(*message, "model"));
  if (model && !model->empty()) return model;
  return std::nullopt;
}

// ---- usage ----

const json* find_usage(const json& value) {
  // Walks down the chain of data members and, at each level, searches payload recursively before
  // going deeper. The outermost usage wins. The pointer refers into value, so it is valid only
  // while that document lives unchanged.
  const json* v = &value;
  while (v) {
    if (auto* u = first_member(*v, {"usage", "usage_delta", "usageDelta"})) return u;
    if (auto* p = member(*v, "payload"))
      if (auto* u = find_usage(*p)) return u;
    v = member(*v, "data");
  }
  return nullptr;
}

const json* message_usage(const json& value) {
  const json* v = &value;
  while (v) {
    if (auto* m = member(*v, "message")) {
      // The first message met ends the search, even if it has no usage and the result is null.
      // This is the difference from find_usage, which would go on and could return totals that do
      // not belong to the message.
      return first_member(*m, {"usage", "usage_delta", "usageDelta"});
    }
    if (auto* p = member(*v, "payload"))
      if (auto* u = message_usage(*p)) return u;
    v = member(*v, "data");
  }
  return nullptr;
}

const json* find_context_window(const json& value) {
  const json* v = &value;
  while (v) {
    if (auto* c = first_member(*v, {"context_window", "contextWindow"})) return c;
    if (auto* p = member(*v, "payload"))
      if (auto* c = find_context_window(*p)) return c;
    // Both payload and data are searched recursively here, and the loop itself continues into
    // hook. At each level the order is therefore own member, payload, data, hook.
    if (auto* d = member(*v, "data"))
      if (auto* c = find_context_window(*d)) return c;
    v = member(*v, "hook");
  }
  return nullptr;
}

namespace {
// A non-negative integer: a JSON number or a string of an optional sign and digits.
std::optional<std::int64_t> count_of(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      auto u = v->get<std::uint64_t>();
      // A value above the int64 maximum is refused, since the cast below could not represent it.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    auto i = v->get<std::int64_t>();
    return i >= 0 ? std::optional(i) : std::nullopt;
  }
  if (v->is_string()) {
    std::string_view s = v->get_ref<const std::string&>();
    // std::from_chars accepts a minus but no plus, so a leading plus is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Requiring p to reach the end rejects trailing characters: "12" is 12, while "12k" and "1.5"
    // are no count.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || out < 0) return std::nullopt;
    return out;
  }
  return std::nullopt;
}
}  // namespace

// Each total is left unset when its field is missing or unreadable, which keeps "not reported"
// apart from a reported zero. For input and output, the camelCase spelling is read only when the
// snake_case one is absent.
UsageTotals read_usage_totals(const json& u) {
  UsageTotals t;
  const json* in = member(u, "input_tokens");
  if (!in) in = member(u, "inputTokens");
  t.input = count_of(in);
  const json* out = member(u, "output_tokens");
  if (!out) out = member(u, "outputTokens");
  t.output = count_of(out);
  auto creation = count_of(first_member(u, {"cache_creation_input_tokens", "cacheCreationInputTokens",
                                            "cache_creation_tokens"}))
                      .value_or(0);
  auto read = count_of(first_member(u, {"cache_read_input_tokens", "cacheReadInputTokens", "cache_read_tokens"}))
                  .value_or(0);
  std::int64_t sum = 0;
  // Cached tokens are creation plus read, so 1200 created and 300 read give 1500. The total stays
  // unset when both are zero or missing, and also when the sum overflows, for which the builtin
  // returns true.
  if ((creation > 0 || read > 0) && !__builtin_add_overflow(creation, read, &sum)) t.cached = sum;
  return t;
}

// ---- compaction ----

bool is_prompt_too_long_error(std::string_view text) {
  // Matched as lower-cased substrings, so the phrase may stand inside a longer message or behind a
  // retry marker.
  auto l = lower(text);
  for (auto p : {"prompt is too long", "prompt too long", "maximum context length", "max context length",
                 "context length exceeded", "token limit exceeded"})
    if (contains(l, p)) return true;
  return false;
}

std::string mark_retryable_prompt_too_long_error(std::string_view text) {
  // Marking twice adds one marker only, so a single clear_retryable_prompt_too_long_marker call
  // gives back the plain message however often it was marked on the way.
  if (text.starts_with(kRetryMarker)) return std::string(text);
  return std::string(kRetryMarker) + std::string(text);
}

std::string clear_retryable_prompt_too_long_marker(std::string_view text) {
  if (text.starts_with(kRetryMarker)) return std::string(text.substr(kRetryMarker.size()));
  return std::string(text);
}

// The signal may sit under different keys, so each one is tested. Values are lower-cased and
// spaces and dashes become underscores before matching: "Compact Boundary" and "compact-boundary"
// both turn into "compact_boundary". Substring matching lets longer values such as "compacting
// conversation" count as well.
bool has_compaction_system_signal(const json& value) {
  for (auto k : {"subtype", "subType", "event", "event_type", "eventType", "name", "kind", "status", "phase", "state",
                 "type"}) {
    auto s = string_of(member(value, k));
    if (!s) continue;
    std::string w = lower(core::trim(*s));
    for (auto& c : w)
      if (c == ' ' || c == '-') c = '_';
    if (w.empty()) continue;
    for (auto p : {"compaction_failed", "compact_failed", "compactfailure", "compact_boundary", "compacted",
                   "compacting"})
      if (contains(w, p)) return true;
  }
  return false;
}

// Three outcomes: a positive number is the threshold, zero or a negative number gives no
// threshold, and anything unreadable falls back to 150000. " +200000 " gives 200000, "-1" gives
// none, and "200k" gives the default.
std::optional<std::uint64_t> parse_compact_threshold(const std::optional<std::string>& text) {
  constexpr std::uint64_t kDefault = 150000;
  if (!text || !unicode::is_valid_utf8(*text)) return kDefault;
  std::string_view t = unicode::trim(*text);
  if (t.empty()) return kDefault;
  std::string_view digits = t;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A lone sign leaves no digits and would pass all_of, which is true for an empty range, hence
  // the separate empty test.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return kDefault;
  std::int64_t v = 0;
  // The minus is put back because from_chars understands it, while the plus stays off because it
  // does not. Numbers outside int64 fail the check below and give the default, whatever their
  // sign.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  auto [p, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
  if (ec != std::errc() || p != signed_text.data() + signed_text.size()) return kDefault;
  if (v <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

namespace {
// The suffix must not be empty: every string ends with the empty string, so the loop would never
// finish.
std::string_view strip_trailing_repeats(std::string_view s, std::string_view suffix) {
  while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}
std::optional<double> parse_finite(std::string_view s) {
  std::string text(s);
  // strtod consumes nothing from an empty string, which would pass the end check below and read as
  // 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, so "12abc" is refused. A number too large for a double comes
  // back as infinity and is refused as well.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  // strtod accepts hex and "inf"; only plain decimals count.
  if (text.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  return v;
}
}  // namespace

std::optional<std::int64_t> parse_token_count(std::string_view text) {
  auto t = core::trim(text);
  t = core::trim(strip_trailing_repeats(t, "tokens"));
  std::string s;
  for (char c : t)
    if (c != ',') s += c;
  double mult = 1;
  if (!s.empty()) {
    char last = static_cast<char>(std::tolower(static_cast<unsigned char>(s.back())));
    if (last == 'm') mult = 1e6, s.pop_back();
    else if (last == 'k') mult = 1e3, s.pop_back();
  }
  auto v = parse_finite(core::trim(s));
  if (!v || (*v < 0 && *v != 0.0)) return std::nullopt;
  double total = *v * mult;
  if (!std::isfinite(total) || total > 9223372036854775808.0) return std::nullopt;
  double r = std::round(total);
  // The double literal rounds up to 2 to the power 63, one more than int64 can hold. A total of
  // exactly that size passes the check above and is clamped here, because casting it would be
  // undefined behaviour.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

// Reads the Markdown report line by line. The token line fills the totals, a "### " heading sets
// the section, and table rows are read according to the section they stand in. Lines that do not
// parse are skipped without failing the rest, but a report with no readable token line gives no
// snapshot at all.
std::optional<ContextCommandUsageSnapshot> parse_context_command_usage(std::string_view text) {
  ContextCommandUsageSnapshot snap;
  bool have_tokens = false;
  std::string section;
  std::vector<ContextToolUsage> tools;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // The last line moves pos beyond the size, which ends the loop; the value size itself still
    // admits the empty line after a final newline.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    auto line = core::trim(raw);
    if (line.starts_with("**Tokens:**")) {
      // Eleven is the length of "**Tokens:**". For "**Tokens:** 45.2k / 200k (23%)" the rest is
      // cut at the last parenthesis: "23%)" loses its closing signs and reads as 23, and the part
      // before it splits at the slash into 45200 used and 200000 in the window.
      auto rest = core::trim(line.substr(11));
      rest = core::trim(strip_trailing_repeats(rest, "**"));
      auto open = rest.rfind('(');
      if (open == std::string_view::npos) continue;
      auto pct_text = rest.substr(open + 1);
      while (pct_text.ends_with(')')) pct_text.remove_suffix(1);
      pct_text = core::trim(pct_text);
      while (pct_text.ends_with('%')) pct_text.remove_suffix(1);
      auto pct = parse_finite(pct_text);
      if (!pct || *pct < 0) continue;
      auto before = rest.substr(0, open);
      auto slash = before.find('/');
      if (slash == std::string_view::npos) continue;
      auto used = parse_token_count(before.substr(0, slash));
      auto total_text = core::trim(before.substr(slash + 1));
      total_text = core::trim(strip_trailing_repeats(total_text, "tokens"));
      auto total = parse_token_count(total_text);
      // The three figures are stored together or not at all, so a half-readable line cannot mix
      // with values taken from an earlier one. A window of zero is refused.
      if (!used || !total || *total <= 0) continue;
      snap.used_tokens = *used;
      snap.context_window = *total;
      snap.used_percent = *pct;
      have_tokens = true;
    } else if (line.starts_with("### ")) {
      // The section stays in force until the next such heading; other lines in between do not
      // reset it.
      section = std::string(core::trim(line.substr(4)));
    } else if (line.starts_with("|") && !contains(line, "---")) {
      // Outer bars are removed before splitting so that they do not create empty cells at the
      // ends. "| Bash | 1.2k | 5% |" gives "Bash", "1.2k" and "5%", while an empty cell in the
      // middle is kept.
      auto inner = line;
      while (inner.starts_with('|')) inner.remove_prefix(1);
      while (inner.ends_with('|')) inner.remove_suffix(1);
      std::vector<std::string> cells;
      std::size_t p = 0;
      while (true) {
        auto bar = inner.find('|', p);
        cells.emplace_back(core::trim(inner.substr(p, bar == std::string_view::npos ? std::string_view::npos : bar - p)));
        if (bar == std::string_view::npos) break;
        p = bar + 1;
      }
      // Both tables read cells[2], so shorter rows must stop here.
      if (cells.size() < 3) continue;
      if (section == "MCP Tools") {
        // The heading row of the table is skipped by its first cell.
        if (lower(cells[0]) == "tool") continue;
        auto tokens = parse_token_count(cells[2]);
        if (!tokens) continue;
        ContextToolUsage u{.name = cells[0], .tokens = *tokens};
        // An empty second cell leaves the server unset instead of storing an empty name.
        if (!cells[1].empty()) u.server = cells[1];
        tools.push_back(std::move(u));
      } else if (section == "Estimated usage by category") {
        if (lower(cells[0]) == "category") continue;
        auto tokens = parse_token_count(cells[1]);
        if (!tokens) continue;
        ContextCategoryUsage c{.name = cells[0], .tokens = *tokens};
        std::string_view pct = core::trim(cells[2]);
        while (pct.ends_with('%')) pct.remove_suffix(1);
        // An unreadable percentage leaves only that field unset; the category is kept with its
        // token count.
        if (auto v = parse_finite(pct); v && *v >= 0) c.percent = *v;
        snap.category_usages.push_back(std::move(c));
      }
    }
  }
  if (!have_tokens) return std::nullopt;
  // Largest first; the stable sort keeps tools with equal counts in the order of the report.
  std::ranges::stable_sort(tools, [](const auto& a, const auto& b) { return a.tokens > b.tokens; });
  // The flag has to be taken before the resize, after which the size can no longer exceed three.
  snap.tool_usages_truncated = tools.size() > 3;
  if (tools.size() > 3) tools.resize(3);
  snap.tool_usages = std::move(tools);
  return snap;
}

// ---- refusals ----

bool looks_like_claude_permission_denial_message(std::string_view text) {
  auto t = core::trim(text);
  if (t.empty()) return false;
  auto l = lower(t);
  // "needs approval" is how the CLI refuses rm, touch and mkdir under its
  // default mode.
  for (auto p : {"requires approval", "needs approval", "requested permissions", "haven't granted it yet",
                 "have not granted it yet", "permission denied", "requires permission", "blocked for security",
                 "blocked. for security", "allowed working directories", "may only write to files"})
    if (contains(l, p)) return true;
  return false;
}

// Makes spellings of one tool comparable: "Multi-Edit", "multi_edit" and "MultiEdit" all become
// "multiedit". Name lists compared with the result must be written in that form.
std::string normalize_claude_tool_name(std::string_view name) {
  std::string out;
  for (char c : lower(core::trim(name)))
    if (c != '_' && c != '-' && c != ' ') out += c;
  return out;
}

bool is_claude_file_tool(std::string_view name) {
  static constexpr std::string_view kFileTools[] = {
      "edit",       "write",      "writefile",  "delete",     "remove",       "unlink",       "rewrite",
      "multiedit",  "applypatch", "createfile", "deletefile", "removefile",   "notebookedit", "createdirectory"};
  // The whole normalised name must match, so a longer name that merely contains "edit" is not a
  // file tool.
  auto n = normalize_claude_tool_name(name);
  return std::ranges::find(kFileTools, std::string_view(n)) != std::end(kFileTools);
}

std::optional<ToolClass> classify_claude_mode_blocked_tool(std::string_view name) {
  auto n = normalize_claude_tool_name(name);
  if (n.empty()) return std::nullopt;
  if (n == "askuserquestion") return ToolClass::UserQuestion;
  // Command words match anywhere in the name and are tested before the file tools, so a name with
  // "shell" and "write" in it counts as command execution.
  for (auto p : {"bash", "exec", "command", "shell", "terminal", "stdin", "native"})
    if (contains(n, p)) return ToolClass::CommandExecution;
  // "run" must be the whole name, since as a substring it would also catch names like "prune" or
  // "truncate".
  if (n == "run") return ToolClass::CommandExecution;
  if (is_claude_file_tool(n)) return ToolClass::FileChange;
  return std::nullopt;
}

bool command_can_apply_as_local_file_action(std::string_view command);  // local_apply.cpp

// Chooses the kind of approval for a refused tool call, or none when the message is no refusal or
// the tool neither changes files nor runs commands. A file tool is a file change whatever its
// input; a command tool is a plain command unless its input shows otherwise.
std::optional<SyntheticApprovalKind> detect_claude_synthetic_approval_kind(const json* input,
                                                                           std::string_view tool_name,
                                                                           std::string_view message) {
  if (!looks_like_claude_permission_denial_message(message)) return std::nullopt;
  if (is_claude_file_tool(tool_name)) return SyntheticApprovalKind::FileChange;
  if (classify_claude_mode_blocked_tool(tool_name) != ToolClass::CommandExecution) return std::nullopt;
  // Without an input or a readable command string nothing can show that the action is a file
  // change, so it stays a command.
  if (!input) return SyntheticApprovalKind::Command;
  auto command = extract_string_field(*input, {"command", "cmd", "shell_command", "shellCommand", "script"});
  if (!command) return SyntheticApprovalKind::Command;
  // A shell command that the local file code can carry out itself is treated as a file change,
  // although a command tool asked for it.
  if (command_can_apply_as_local_file_action(*command)) return SyntheticApprovalKind::FileChange;
  return SyntheticApprovalKind::Command;
}

namespace {
// Common form of the refusal signals. Each compound field name is written in both camelCase and
// snake_case with the same value, so a reader of either spelling works; a change to one has to be
// made to its twin. The turn id fields are left out entirely when there is no turn id.
json blocked_signal(std::string_view method, std::string_view reason_code, std::string_view reason,
                    std::string_view suggestion, const std::string& request_id, const std::string& tool_name,
                    const std::string& raw_error, const std::optional<std::string>& turn_id) {
  json v = json::object();
  v["type"] = "permission_denied";
  v["source"] = "claude_permission_denied";
  v["blockedMethod"] = v["blocked_method"] = method;
  v["effectiveMode"] = v["effective_mode"] = "code";
  v["reasonCode"] = v["reason_code"] = reason_code;
  v["reason"] = reason;
  v["suggestion"] = suggestion;
  v["requestId"] = v["request_id"] = request_id;
  v["toolName"] = v["tool_name"] = tool_name;
  v["rawError"] = v["raw_error"] = raw_error;
  if (turn_id) v["turnId"] = v["turn_id"] = *turn_id;
  return v;
}
}  // namespace

json command_blocked_signal(const std::string& request_id, const std::string& tool_name, const std::string& raw_error,
                            const std::optional<std::string>& turn_id) {
  auto signal = blocked_signal(
      "item/commandExecution/requestApproval", "claude_command_execution_permission_denied",
      "Claude blocked a command-execution tool before any recoverable GUI approval request could start.",
      "Claude default mode cannot recover blocked Bash/command tools through the GUI approval bridge yet. Retry in "
      "full-access or rewrite the action to use supported file tools.",
      request_id, tool_name, raw_error, turn_id);
  // As root Claude refuses full access as well: the page then offers no
  // retry that would meet the same refusal.
  if (full_access_refused_here()) signal["fullAccessRefused"] = true;
  return signal;
}

json question_blocked_signal(const std::string& request_id, const std::string& tool_name,
                             const std::string& raw_error) {
  // Passes no turn id, so a question signal carries neither turnId nor turn_id.
  return blocked_signal("item/tool/requestUserInput", "claude_ask_user_question_permission_denied",
                        "Claude denied AskUserQuestion before any approval request reached the GUI.",
                        "Claude default mode remains gated. Use Plan mode when the workflow needs AskUserQuestion "
                        "or other interactive clarification.",
                        request_id, tool_name, raw_error, std::nullopt);
}

// ---- access mode and ids ----

PermissionClass permission_class_of(const std::optional<std::string>& access_mode) {
  // An absent, blank or "current" mode means accept-edits. The text is trimmed and lower-cased
  // first, so " Full-Access " is recognised; a misspelling such as "fullaccess" ends at the last
  // line as plan.
  if (!access_mode) return PermissionClass::AcceptEdits;
  auto m = lower(core::trim(*access_mode));
  if (m.empty() || m == "current") return PermissionClass::AcceptEdits;
  if (m == "default") return PermissionClass::Default;
  if (m == "read-only") return PermissionClass::Plan;
  if (m == "full-access") return PermissionClass::BypassPermissions;
  // An unknown mode must not widen what the agent may do.
  return PermissionClass::Plan;
}

bool full_access_refused_for_root(bool is_root, const std::optional<std::string>& is_sandbox) {
  return types::claude_full_access_refused_for_root(is_root, is_sandbox);
}

bool full_access_refused_here() { return types::claude_full_access_refused_here(); }

// The returned views point at string literals, so they stay valid after the call and may be
// stored.
std::string_view permission_class_name(PermissionClass c) {
  switch (c) {
    case PermissionClass::AcceptEdits: return "accept-edits";
    case PermissionClass::Default: return "default";
    case PermissionClass::Plan: return "plan";
    case PermissionClass::BypassPermissions: return "bypass-permissions";
  }
  // Reached only by a value outside the enumerators, which gets the same name as an unknown access
  // mode.
  return "plan";
}

bool is_safe_session_id(std::string_view id) {
  // A leading dash is refused because a command line could take such an id for an option. The
  // characters allowed below exclude slashes, dots and spaces, so an accepted id is a single word
  // and cannot name another directory.
  if (id.empty() || id[0] == '-') return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Taking a pointer that may be null lets lookups be nested without a check at every step. The
// string is copied, so the result does not depend on the document's lifetime; an empty string is
// still a value.
std::optional<std::string> string_of(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace tolvex::engine::claude
