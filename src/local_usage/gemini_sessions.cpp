/*
 * Turns Gemini chat files into session summaries. parse_chat reads a .jsonl file line by line and
 * any other file as one JSON document; both ways fill a GeminiChat, whose merge holds the
 * messages, and build then folds them into one summary. Folding waits until the whole file is
 * read, because later lines can still add to the header or the messages. The directory scans run
 * the same parse over every chat file found, through a cache, and drop the files that yield no
 * session.
 */
#include "local_usage/gemini_sessions.h"


#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/file_io.h"
#include "core/strings.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/gemini_history/chat_merge.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/value_readers.h"
#include "local_usage/value_readers_impl.h"

namespace tolvex::local_usage::gemini_sessions {

using namespace session_logs;

namespace fs = std::filesystem;
using types::LocalUsageSessionSummary;
using namespace session_logs;

namespace {

using namespace detail;

// Counted in Unicode scalars, not bytes, so a cut never splits a character.
constexpr std::size_t kMaxTextScalars = 512;

// The length of the text's leading ASCII, up to `limit` bytes.
std::size_t ascii_prefix(std::string_view text, std::size_t limit) {
  std::size_t n = std::min(text.size(), limit);
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Most texts are short or ASCII, where bytes are scalars.
std::string truncate_chars(std::string_view text) {
  // A text of at most 512 bytes cannot hold more than 512 scalars. A longer one whose first 512
  // bytes are ASCII can be cut by bytes: 600 letters become 512. Only a long text with an earlier
  // non-ASCII byte needs the slower count.
  if (text.size() <= kMaxTextScalars || ascii_prefix(text, kMaxTextScalars) == kMaxTextScalars) {
    return std::string(text.substr(0, kMaxTextScalars));
  }
  return std::string(unicode::truncate_scalars(text, kMaxTextScalars));
}

std::size_t scalars_in(std::string_view text) {
  if (ascii_prefix(text, text.size()) == text.size()) return text.size();
  return unicode::scalar_count(text);
}

// Finds readable text in a value of unknown shape by recursion: a string gives itself trimmed, an
// array its elements' texts joined, an object the text of its first useful key. Blank strings,
// numbers, booleans and null give none.
template <class V>
std::optional<std::string> text_of(const V& value, int depth) {
  // Callers start at depth 0, so seven levels (0 to 6) are looked at; anything nested deeper
  // counts as having no text.
  if (depth >= 7) return std::nullopt;
  if (value.is_string()) {
    auto text = unicode::trim(value.str());
    if (text.empty()) return std::nullopt;
    return truncate_chars(text);
  }
  if (value.is_array()) {
    std::vector<std::string> kept;
    std::size_t total = 0;
    value.for_each_element([&](const V& element) {
      if (auto text = text_of(element, depth + 1)) {
        total += scalars_in(*text);
        kept.push_back(std::move(*text));
      }
      // Stops the walk once enough is gathered, so a huge array is not read to its end. The line
      // breaks are not counted and the last piece may overshoot, hence the second cut after
      // joining.
      return total < kMaxTextScalars;
    });
    if (kept.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? "\n" : "") + kept[i];
    return truncate_chars(joined);
  }
  if (value.is_object()) {
    // The order is a priority: with both "text" and "parts", "text" wins. A key whose value holds
    // no text does not end the search; the next one is tried.
    for (auto key : {"displayContent", "display_content", "text", "message", "content", "output", "result", "response",
                     "data", "payload", "parts", "part", "item", "items"}) {
      if (auto inner = value.get(key)) {
        if (auto text = text_of(*inner, depth + 1)) return text;
      }
    }
  }
  return std::nullopt;
}

struct GeminiMessage {
  std::string type;
  // Set for user messages only, and only when their line was read whole.
  std::optional<std::string> text;
  std::optional<std::string> model;
  std::int64_t input = 0, output = 0, cached = 0, thoughts = 0, tool = 0;
  std::optional<std::int64_t> timestamp;
};

struct GeminiChat {
  std::optional<std::string> session_id;
  std::optional<std::int64_t> last_updated, start_time;
  engine::gemini_history::ChatMerge<GeminiMessage> merge;
};

// A field changes only when the new value can be read, so a later header updates the chat while a
// missing or malformed member leaves the earlier value standing.
template <class V>
void read_header(GeminiChat& chat, const V& object) {
  if (auto id = trimmed_string(object.get("sessionId"))) chat.session_id = id;
  if (auto v = object.get("lastUpdated"); v && v->is_string()) {
    if (auto ms = parse_rfc3339_ms(v->str())) chat.last_updated = ms;
  }
  if (auto v = object.get("startTime"); v && v->is_string()) {
    if (auto ms = parse_rfc3339_ms(v->str())) chat.start_time = ms;
  }
}

// The members of a message read here, each the last of its name.
constexpr std::array<std::string_view, 9> kMessageKeys = {"type",      "model",     "modelId", "modelName", "tokens",
                                                          "timestamp", "id",        "$set",    "sessionId"};
template <class V>
using MessageMembers = std::array<std::optional<V>, kMessageKeys.size()>;

// `with_text` is false for a line read reduced: its texts are not whole.
template <class V>
void read_message_members(GeminiChat& chat, const V& message, const MessageMembers<V>& found, bool with_text) {
  // The names bind by position, so they must keep the order of kMessageKeys; read_line also
  // depends on it through its indexes 7 and 8.
  const auto& [type, model, model_id, model_name, tokens, ts, id, set, session_id] = found;
  GeminiMessage m;
  if (type && type->is_string()) m.type = core::ascii_lower(type->str());
  // The whole message goes in, not one member, so the key order in text_of picks the text.
  if (m.type == "user" && with_text) m.text = text_of(message, 0);
  if (m.type == "model" || m.type == "gemini" || m.type == "assistant") {
    // The first member present decides, even if it yields no usable name; the later ones are then
    // not consulted.
    for (const auto* v : {&model, &model_id, &model_name}) {
      if (*v) {
        m.model = trimmed_string(*v);
        break;
      }
    }
  }
  // Without a tokens object the counts stay 0, and a single missing count is 0 too.
  if (tokens && tokens->is_object()) {
    auto [input, output, cached, thoughts, tool] =
        tokens->template get_each<5>({"input", "output", "cached", "thoughts", "tool"});
    auto count = [](const std::optional<V>& value) -> std::int64_t { return value ? i64_of(*value) : 0; };
    m.input = count(input);
    m.output = count(output);
    m.cached = count(cached);
    m.thoughts = count(thoughts);
    m.tool = count(tool);
  }
  if (ts && ts->is_string()) m.timestamp = parse_rfc3339_ms(ts->str());
  chat.merge.put(chat.merge.id_from(id), std::move(m));
}

template <class V>
void read_message(GeminiChat& chat, const V& message, bool with_text = true) {
  if (!message.is_object()) return;
  read_message_members(chat, message, message.get_each(kMessageKeys), with_text);
}

// A line's members are looked through once: most lines are messages.
template <class V>
void read_line(GeminiChat& chat, const V& line, bool reduced) {
  if (!line.is_object()) return;
  auto found = line.get_each(kMessageKeys);
  // Index 7 is "$set" and index 8 is "sessionId" in kMessageKeys.
  const auto& set = found[7];
  switch (chat.merge.classify_members(set, found[8].has_value())) {
    case engine::gemini_history::ChatLine::Header: read_header(chat, line); break;
    // Dereferencing set relies on classify_members answering Set only for a line that has that
    // member.
    case engine::gemini_history::ChatLine::Set: read_header(chat, *set); break;
    case engine::gemini_history::ChatLine::Message: read_message_members(chat, line, found, !reduced); break;
    case engine::gemini_history::ChatLine::Skip: break;
  }
}

// Gives none when the chat has neither a session id nor a usable file name, when it has no
// messages, or when it holds nothing but context text.
std::optional<LocalUsageSessionSummary> build(const GeminiChat& chat, const fs::path& path,
                                              std::optional<std::uint64_t> size) {
  LocalUsageSessionSummary out;
  std::string stem = file_stem(path);
  if (chat.session_id) {
    out.session_id = *chat.session_id;
  } else if (!stem.empty() && unicode::is_valid_utf8(stem)) {
    out.session_id = stem;
  } else {
    return std::nullopt;
  }
  const auto& messages = chat.merge.messages();
  // A chat file without a message (a stray or empty one) is no session.
  if (messages.empty()) return std::nullopt;
  using engine::gemini_history::is_session_context_text;
  // A fallback; each message that names a model replaces it, so the last one named stays.
  out.model = "gemini";
  std::int64_t input = 0, output = 0, cached = 0;
  std::optional<std::int64_t> latest;
  for (const auto& m : messages) {
    // Takes the first user text that is not session context; later ones are ignored.
    if (m.type == "user" && !out.summary && m.text && !is_session_context_text(*m.text)) {
      out.summary = truncate_summary(*m.text);
    }
    if (m.model) out.model = *m.model;
    // Cached tokens are taken out of the input and reported apart, so the total does not count
    // them twice. Input 100, cached 30, tool 5, output 20 and thoughts 10 give input 75, output
    // 30, cached 30 and total 135.
    input = sat_add(input, sat_add(sat_sub(m.input, m.cached), m.tool));
    output = sat_add(output, sat_add(m.output, m.thoughts));
    cached = sat_add(cached, m.cached);
    if (m.timestamp && (!latest || *m.timestamp > *latest)) latest = m.timestamp;
  }
  if (!out.summary && input == 0 && output == 0 && cached == 0) {
    // With no tokens and no summary, one message of another kind, such as a model's reply, is
    // enough to keep the chat.
    bool only_context = std::all_of(messages.begin(), messages.end(), [&](const GeminiMessage& m) {
      return m.type == "user" && m.text && is_session_context_text(*m.text);
    });
    if (only_context) return std::nullopt;
  }
  // The last update is preferred to the start time, and a later message beats either: 1000 with a
  // newest message at 1500 gives 1500, with one at 800 it stays 1000.
  std::optional<std::int64_t> last = chat.last_updated ? chat.last_updated : chat.start_time;
  if (latest && *latest > 0 && (!last || *latest > *last)) last = latest;
  out.timestamp = last.value_or(0);
  out.usage = {.input_tokens = input,
               .output_tokens = output,
               .cache_write_tokens = 0,
               .cache_read_tokens = cached,
               .total_tokens = sat_add(sat_add(input, output), cached)};
  out.cost = 0.0;
  out.source = "gemini";
  out.provider = "google";
  out.physical_path = path_text(path);
  out.file_size_bytes = size;
  return out;
}

// Never defined: it serves only as a template argument that selects this scan's own cache.
struct GeminiSummaries;

// `size` is the file's as its scan found it.
std::optional<LocalUsageSessionSummary> parse_chat(const fs::path& path, LineReader reader, std::uint64_t size) {
  GeminiChat chat;
  // The extension ".jsonl" (a name of that alone has none).
  std::string_view name = file_name_of(path);
  if (name.size() > 6 && name.ends_with(".jsonl")) {
    bool opened = read_json_lines(path, reader, [&](const auto& view, bool reduced) {
      read_line(chat, view, reduced);
      return true;
    });
    if (!opened) return std::nullopt;
  } else {
    auto bytes = core::read_file_bytes(path);
    if (!bytes) return std::nullopt;
    // A document that is JSON but no object leaves the chat empty; build then finds no messages
    // and gives none. Text that is not JSON fails below instead.
    bool ok = LineParser::parse_plain(*bytes, [&](const NlohmannView& doc) {
      if (!doc.is_object()) return;
      read_header(chat, doc);
      if (auto messages = doc.get("messages")) {
        messages->for_each_element([&](const NlohmannView& m) {
          read_message(chat, m);
          return true;
        });
      }
    });
    if (!ok) return std::nullopt;
  }
  return build(chat, path, size);
}

}  // namespace

std::optional<LocalUsageSessionSummary> parse_gemini_chat_file(const fs::path& path, LineReader reader) {
  auto id = identify_file(path);
  if (!id) return std::nullopt;
  return parse_chat(path, reader, id->size);
}

namespace {

SummaryRefs summary_refs_from_base(const std::optional<std::string>& workspace_path, const fs::path& base) {
  std::error_code ec;
  if (!fs::exists(base, ec)) return {};
  auto files = engine::gemini_history::find_chat_files(base, workspace_path);
  // Results line up with files by index. A chat that gives no summary is a null entry until the
  // erase below, which keeps the order of the rest.
  auto results = scan_files_cached<LocalUsageSessionSummary>(
      scan_cache<LocalUsageSessionSummary, GeminiSummaries>(), files, "",
      [&](std::size_t i, const FileIdentity& id) -> std::shared_ptr<const LocalUsageSessionSummary> {
        auto summary = parse_chat(files[i], LineReader::Fast, id.size);
        if (!summary) return nullptr;
        return std::make_shared<const LocalUsageSessionSummary>(std::move(*summary));
      });
  std::erase(results, nullptr);
  return results;
}

}  // namespace

// Copies the shared summaries out before sorting, so the cached ones are untouched.
Result<std::vector<LocalUsageSessionSummary>> scan_gemini_session_summaries_from_base(
    const std::optional<std::string>& workspace_path, const fs::path& base) {
  std::vector<LocalUsageSessionSummary> out;
  append_summaries(summary_refs_from_base(workspace_path, base), out);
  sort_newest_first(out);
  return out;
}

Result<SummaryRefs> gemini_session_summary_refs(const std::optional<std::string>& workspace_path) {
  return summary_refs_from_base(workspace_path, engine::gemini_history::resolve_gemini_base_dir(std::nullopt));
}

Result<std::vector<LocalUsageSessionSummary>> scan_gemini_session_summaries(const std::optional<std::string>& workspace_path) {
  return scan_gemini_session_summaries_from_base(workspace_path, engine::gemini_history::resolve_gemini_base_dir(std::nullopt));
}

}  // namespace tolvex::local_usage::gemini_sessions
