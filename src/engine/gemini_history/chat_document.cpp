/*
 * Loads a chat file as one JSON value and can pull just its session id. A file with the .jsonl
 * extension goes through a line merge: one ChatMerge classifies each line and holds the messages,
 * while header and "$set" members go straight into the result. Other files are parsed whole. The
 * session id lookup skips the merge for .jsonl and parses a single line.
 */
#include "engine/gemini_history/chat_document.h"

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "engine/gemini_history/chat_merge.h"
#include "session_logs/json_view.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini_history {

namespace fs = std::filesystem;
using nlohmann::json;

nlohmann::json merge_chat_lines(std::string_view text) {
  json document = json::object();
  ChatMerge<json> merge;
  auto apply = [&](const json& members) {
    for (const auto& [key, value] : members.items()) {
      // A later line overwrites a member set by an earlier one. "messages" is passed over because
      // the merged list is stored under that key at the end.
      if (key != "messages") document[key] = value;
    }
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = unicode::trim(text.substr(start, end - start));
    // On the last line end equals text.size(), so start lands past it and the loop ends.
    start = end + 1;
    if (line.empty()) continue;
    auto parsed = types::parse_json_text(line);
    // A line that does not parse, such as one cut off mid-write, is dropped without losing the
    // rest.
    if (!parsed) continue;
    session_logs::NlohmannView view(*parsed);
    switch (merge.classify(view)) {
      case ChatLine::Header: apply(*parsed); break;
      case ChatLine::Set: apply((*parsed)["$set"]); break;
      case ChatLine::Message: {
        auto id = ChatMerge<json>::id_of(view);  // before the line is moved from
        merge.put(id, std::move(*parsed));
        break;
      }
      case ChatLine::Skip: break;
    }
  }
  document["messages"] = json(std::move(merge.messages()));
  return document;
}

std::optional<nlohmann::json> read_chat_document(const fs::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  if (path.extension() == ".jsonl") return merge_chat_lines(*bytes);
  auto parsed = types::parse_json_text(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> read_chat_session_id(const fs::path& path) {
  std::optional<json> document;
  if (path.extension() == ".jsonl") {
    std::optional<json> first;
    session_logs::read_log_lines(path, [&](std::string_view line) {
      // Blank lines are passed over; the first other line decides, and if it is not JSON the
      // result is none.
      if (unicode::trim(line).empty()) return true;
      if (auto parsed = types::parse_json_text(line)) first = std::move(*parsed);
      return false;
    });
    if (!first || !first->is_object()) return std::nullopt;
    document = std::move(first);
  } else {
    document = read_chat_document(path);
  }
  if (!document || !document->is_object()) return std::nullopt;
  auto it = document->find("sessionId");
  if (it == document->end() || !it->is_string()) return std::nullopt;
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

}  // namespace tolvex::engine::gemini_history
