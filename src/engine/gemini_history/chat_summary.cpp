/*
 * Builds a chat's list row by folding its lines into a small state and reading the row out of it
 * at the end. Each line either updates the header fields or writes the few facts kept per message,
 * with ChatMerge deciding which and replacing earlier writes of the same id. Files without the
 * .jsonl extension, and chats with a reduced line, go through the full document and
 * parse_summary_from_value instead. The text, title and time rules here repeat those of
 * chat_parsing.cpp, so a change to one side needs the same change on the other.
 */
#include "engine/gemini_history/chat_summary.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/gemini_history/chat_document.h"
#include "engine/gemini_history/chat_merge.h"
#include "engine/gemini_history/chat_parsing.h"
#include "session_logs/log_line.h"

namespace tolvex::engine::gemini_history {

namespace fs = std::filesystem;

namespace {

// extract_text_from_value_inner over a view.
template <class V>
std::optional<std::string> summary_text(const V& value, int depth) {
  if (depth >= 7) return std::nullopt;
  if (value.is_string()) {
    auto text = unicode::trim(value.str());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  if (value.is_array()) {
    std::string joined;
    bool any = false;
    value.for_each_element([&](const V& element) {
      if (auto text = summary_text(element, depth + 1)) {
        if (any) joined += "\n";
        joined += *text;
        any = true;
      }
      return true;
    });
    if (!any) return std::nullopt;
    return joined;
  }
  // Two passes, so a direct string beats nested text even under a later key:
  // {"content":[{"text":"a"}],"output":"b"} gives "b".
  if (value.is_object()) {
    for (auto key : {"delta", "text", "message", "content", "output", "result", "response"}) {
      if (auto member = value.get(key); member && member->is_string()) {
        auto text = unicode::trim(member->str());
        if (!text.empty()) return std::string(text);
      }
    }
    for (auto key : {"content", "message", "part", "parts", "result", "output", "response", "data", "payload", "item", "items"}) {
      if (auto member = value.get(key)) {
        if (auto text = summary_text(*member, depth + 1)) return text;
      }
    }
  }
  return std::nullopt;
}

// Combines display_text and extract_message_text of chat_parsing.cpp; the order of the keys
// decides which text wins.
template <class V>
std::optional<std::string> summary_display_text(const V& message) {
  if (auto value = message.get("displayContent")) {
    if (auto text = summary_text(*value, 0)) return text;
  } else if (auto value = message.get("display_content")) {
    if (auto text = summary_text(*value, 0)) return text;
  }
  for (auto key : {"content", "message", "output", "result", "response", "payload", "data"}) {
    if (auto value = message.get(key)) {
      if (auto text = summary_text(*value, 0)) return text;
    }
  }
  return std::nullopt;
}

template <class V>
std::optional<std::string> string_of(const std::optional<V>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->str());
}

// A later write of the same id replaces all three fields together, so a timestamp missing from the
// last write is not carried over from an earlier one.
struct MessageFacts {
  std::optional<std::string> type;       // as stored, when a string
  std::optional<std::string> timestamp;  // as stored, when a string
  std::optional<std::string> display;    // user messages only
};

struct SummaryState {
  std::optional<std::string> session_id;
  bool session_id_present = false;  // a member "sessionId" of any kind
  std::optional<std::string> start_time, last_updated;
  ChatMerge<MessageFacts> merge;
  bool reduced = false;
};

// Serves the header line and "$set" members alike. An absent member leaves the earlier value
// alone, while one that is present but not a string clears it: a "$set" with only "lastUpdated"
// keeps the session id, and a "sessionId" of 5 removes it.
template <class V>
void apply_header(SummaryState& state, const V& members) {
  if (auto id = members.get("sessionId")) {
    state.session_id_present = true;
    state.session_id = string_of(std::optional<V>(id));
  }
  if (auto v = members.get("startTime")) state.start_time = string_of(std::optional<V>(v));
  if (auto v = members.get("lastUpdated")) state.last_updated = string_of(std::optional<V>(v));
}

template <class V>
void feed_line(SummaryState& state, const V& line) {
  if (!line.is_object()) return;
  // One pass over the members for what every line is asked.
  static constexpr std::array<std::string_view, 5> kKeys{"$set", "sessionId", "id", "type", "timestamp"};
  // The names bind by position and must stay in the order of kKeys.
  auto [set, session_id, id, type, timestamp] = line.get_each(kKeys);
  switch (state.merge.classify_members(set, session_id.has_value())) {
    case ChatLine::Header: apply_header(state, line); break;
    // The dereference holds because Set is returned only when the member exists and is an object.
    case ChatLine::Set: apply_header(state, *set); break;
    case ChatLine::Message: {
      MessageFacts facts{string_of(type), string_of(timestamp), std::nullopt};
      // Text is extracted for user messages alone, since only the title and the context check read
      // it; replies skip that work.
      if (facts.type && core::ascii_lower(*facts.type) == "user") facts.display = summary_display_text(line);
      // With the lines m1, m2 and m2 again, two messages remain and m2 keeps its place with its
      // newest facts. A message without a usable id is appended.
      state.merge.put(ChatMerge<MessageFacts>::id_from(id), std::move(facts));
      break;
    }
    case ChatLine::Skip: break;
  }
}

std::optional<std::int64_t> summary_time(const std::optional<std::string>& text) {
  return text ? parse_rfc3339_ms(*text) : std::nullopt;
}

}  // namespace

std::optional<ChatSummaryRead> read_chat_summary(const fs::path& path, std::uint64_t size) {
  SummaryState state;
  bool read = path.extension() == ".jsonl" &&
              session_logs::read_json_lines(path, session_logs::LineReader::Fast, [&](const auto& view, bool reduced) {
                // A reduced line cannot be trusted to hold every member, so the state gathered so
                // far is given up for the document read below.
                if (reduced) {
                  state.reduced = true;
                  return false;
                }
                feed_line(state, view);
                return true;
              });
  // A .json chat, or a line too long to read whole: the document, the slow way.
  if (!read || state.reduced) {
    // Other extensions also arrive with read false, as the line reader was never called for them;
    // only for .jsonl does it mean a failed read.
    if (path.extension() == ".jsonl" && !read) return std::nullopt;
    auto document = read_chat_document(path);
    if (!document) return std::nullopt;
    // The read counts as successful even when the document has no session id; the summary inside
    // is then none.
    return ChatSummaryRead{parse_summary_from_value(path, *document), is_context_only_chat(*document)};
  }
  ChatSummaryRead out;
  const auto& messages = state.merge.messages();
  out.context_only = !messages.empty() && std::all_of(messages.begin(), messages.end(), [](const MessageFacts& m) {
    return m.type && core::ascii_lower(*m.type) == "user" && m.display && is_session_context_text(*m.display);
  });
  // Returned after context_only is set, so the caller learns that much even about a chat without a
  // session id.
  if (!state.session_id) return out;
  GeminiSessionSummary summary;
  summary.session_id = *state.session_id;
  auto created = summary_time(state.start_time);
  if (!created && !messages.empty()) created = summary_time(messages.front().timestamp);
  auto updated = summary_time(state.last_updated);
  for (auto it = messages.rbegin(); it != messages.rend() && !updated; ++it) updated = summary_time(it->timestamp);
  summary.created_at = created ? *created : now_ms();
  summary.updated_at = updated ? *updated : now_ms();
  std::optional<std::string> first;
  for (const auto& m : messages) {
    if (m.type == "user" && m.display && !is_session_context_text(*m.display)) {
      first = m.display;
      break;
    }
  }
  if (first) {
    // Has to match kFirstMessageScalars in chat_parsing.cpp, or the same chat would get different
    // titles on the two routes.
    if (unicode::scalar_count(*first) > 60) first = std::string(unicode::truncate_scalars(*first, 60)) + "\u2026";
    summary.first_message = std::move(*first);
  } else {
    std::string stem = path.stem().native();
    summary.first_message = !stem.empty() && unicode::is_valid_utf8(stem) ? stem : "Gemini Session";
  }
  summary.message_count = messages.size();
  // Taken from the caller's scan, which saves a file system query; the document route asks for the
  // size itself.
  summary.file_size_bytes = size;
  summary.engine = "gemini";
  summary.canonical_session_id = summary.session_id;
  summary.attribution_status = "strict-match";
  out.summary = std::move(summary);
  return out;
}

}  // namespace tolvex::engine::gemini_history
