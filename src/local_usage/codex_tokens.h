#pragma once
// Token counting of one Codex session file: a file counts only the replies
// logged in it. A forked thread's file starts from its parent's running
// totals (and may repeat them before any reply of its own); those are the
// parent's tokens, counted in the parent's file. Included by .cpp files.

#include <algorithm>
#include <optional>

#include "local_usage/value_readers_impl.h"

namespace tolvex::local_usage::detail {

struct CodexTokens {
  std::int64_t input = 0;  // everything sent, cache reads and writes included
  std::int64_t cached = 0;
  std::int64_t cache_write = 0;
  std::int64_t output = 0;  // reasoning included
  bool any() const { return input != 0 || cached != 0 || cache_write != 0 || output != 0; }
};

template <class V>
CodexTokens read_codex_tokens(const V& usage) {
  return CodexTokens{
      .input = read_i64(usage, {"input_tokens", "inputTokens"}),
      .cached = read_i64(usage, {"cached_input_tokens", "cache_read_input_tokens", "cachedInputTokens",
                                 "cacheReadInputTokens"}),
      .cache_write = read_i64(usage, {"cache_write_input_tokens", "cacheWriteInputTokens",
                                      "cache_creation_input_tokens", "cacheCreationInputTokens"}),
      .output = read_i64(usage, {"output_tokens", "outputTokens"}),
  };
}

// Whether a line is (part of) a model reply written by this file's thread.
template <class V>
bool is_codex_reply(std::string_view kind, const V& line) {
  if (kind == "compacted") return true;
  if (kind != "response_item") return false;
  auto payload = object_at(line, "payload");
  if (!payload) return false;
  auto type = payload->get("type");
  if (!type || !type->is_string()) return false;
  std::string_view t = type->str();
  if (t == "message") {
    auto role = payload->get("role");
    return role && role->is_string() && role->str() == "assistant";
  }
  return !t.ends_with("_output");
}

// What the Codex readers look at in every line, found in one pass over its
// members and, for replies and events, one over its payload's.
template <class V>
struct CodexLineHead {
  std::optional<V> timestamp;
  std::string_view kind;          // the line's "type", when text
  std::optional<V> payload;       // when an object
  std::optional<V> payload_type;  // the payload's "type"
  std::optional<V> role;          // the payload's "role"

  explicit CodexLineHead(const V& line) {
    auto [ts, kind_value, payload_value] = line.template get_each<3>({"timestamp", "type", "payload"});
    timestamp = ts;
    if (kind_value && kind_value->is_string()) kind = kind_value->str();
    if (payload_value && payload_value->is_object()) payload = payload_value;
    if (payload && (kind == "response_item" || kind == "event_msg")) {
      auto [type_value, role_value] = payload->template get_each<2>({"type", "role"});
      payload_type = type_value;
      role = role_value;
    }
  }

  // The payload's type when it is text, else empty.
  std::string_view type() const {
    return payload_type && payload_type->is_string() ? payload_type->str() : std::string_view();
  }

  // is_codex_reply of the line.
  bool is_reply() const {
    if (kind == "compacted") return true;
    if (kind != "response_item" || !payload || !payload_type || !payload_type->is_string()) return false;
    std::string_view t = payload_type->str();
    if (t == "message") return role && role->is_string() && role->str() == "assistant";
    return !t.ends_with("_output");
  }
};

class CodexTokenCounter {
 public:
  void note_reply() { reply_pending_ = true; }

  // The tokens a "token_count" info object adds; none when it holds no usage.
  template <class V>
  std::optional<CodexTokens> count(const V& info) {
    auto total = find_usage_map(info, "total_token_usage", "totalTokenUsage");
    auto last = find_usage_map(info, "last_token_usage", "lastTokenUsage");
    if (!total && !last) return std::nullopt;
    CodexTokens inc;
    if (reply_pending_) {
      if (last) {
        inc = read_codex_tokens(*last);
      } else {
        auto t = read_codex_tokens(*total);
        inc = has_prev_ ? CodexTokens{sat_sub(t.input, prev_.input), sat_sub(t.cached, prev_.cached),
                                      sat_sub(t.cache_write, prev_.cache_write), sat_sub(t.output, prev_.output)}
                        : t;
      }
      inc.input = std::max<std::int64_t>(inc.input, 0);
      inc.cached = std::max<std::int64_t>(inc.cached, 0);
      inc.cache_write = std::max<std::int64_t>(inc.cache_write, 0);
      inc.output = std::max<std::int64_t>(inc.output, 0);
    }
    if (total) {
      prev_ = read_codex_tokens(*total);
    } else {
      auto l = read_codex_tokens(*last);
      prev_ = CodexTokens{sat_add(prev_.input, l.input), sat_add(prev_.cached, l.cached),
                          sat_add(prev_.cache_write, l.cache_write), sat_add(prev_.output, l.output)};
    }
    has_prev_ = true;
    reply_pending_ = false;
    return inc;
  }

 private:
  bool reply_pending_ = false;
  bool has_prev_ = false;
  CodexTokens prev_;
};

}  // namespace tolvex::local_usage::detail
