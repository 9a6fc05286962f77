#pragma once
// How gemini writes a chat as JSON lines (session-*.jsonl), read once for the
// history and the usage scan alike: the first line holding "sessionId" is the
// header, {"$set": {...}} lines update it, every other object line writes one
// message. A message is written again as it progresses (a reply with tool
// calls three times) under its id: the messages are the ids in first-seen
// order, each with its last write. The CLI's own context message opens every
// chat; it is neither the first message nor shown, and a chat holding only it
// (which `--acp` leaves beside the real one) is no session.
//
// Written over a view of a parsed line (session_logs/json_view.h), so that
// either parser feeds it. Included by .cpp files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/unicode.h"

namespace tolvex::engine::gemini_history {

inline constexpr std::string_view kSessionContextPrefix = "<session_context>";

// The text of the CLI's own context message.
inline bool is_session_context_text(std::string_view text) {
  return unicode::trim(text).starts_with(kSessionContextPrefix);
}

enum class ChatLine { Header, Set, Message, Skip };

template <class M>
class ChatMerge {
 public:
  // What one line is; for Set, the members to apply are line.get("$set").
  template <class V>
  ChatLine classify(const V& line) {
    if (!line.is_object()) return ChatLine::Skip;
    return classify_members(line.get("$set"), line.get("sessionId").has_value());
  }
  // The same from an object line's members "$set" and "sessionId", for a
  // reader that looked them up already.
  template <class V>
  ChatLine classify_members(const std::optional<V>& set, bool has_session_id) {
    if (set && set->is_object()) return ChatLine::Set;
    if (!header_seen_) {
      header_seen_ = true;
      if (has_session_id) return ChatLine::Header;
    }
    return ChatLine::Message;
  }

  // The message's trimmed string "id", if any.
  template <class V>
  static std::optional<std::string> id_of(const V& message) {
    return id_from(message.get("id"));
  }
  template <class V>
  static std::optional<std::string> id_from(const std::optional<V>& id) {
    if (!id || !id->is_string()) return std::nullopt;
    auto text = unicode::trim(id->str());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }

  // A write of a message: one with an id seen before replaces it in place.
  void put(const std::optional<std::string>& id, M message) {
    if (id) {
      auto [it, inserted] = index_.try_emplace(*id, messages_.size());
      if (!inserted) {
        messages_[it->second] = std::move(message);
        return;
      }
    }
    messages_.push_back(std::move(message));
  }

  const std::vector<M>& messages() const { return messages_; }
  std::vector<M>& messages() { return messages_; }

 private:
  bool header_seen_ = false;
  std::vector<M> messages_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace tolvex::engine::gemini_history
