#pragma once
// What one transcript entry is to the history, read through a JSON view
// (session_logs/json_view.h): a parsed value for the loader and the fork,
// simdjson's tape for the list's scan, which so reads every line with one
// parse and builds no value. One body for both, so that their counts agree.
// Included by .cpp files only.
//
//   parser.parse(line, [&](const auto& view) { auto cls = classify_entry(view); ... });

#include <optional>
#include <string>
#include <string_view>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude_history/entries.h"
#include "session_logs/json_view.h"

namespace tolvex::engine::claude_history::entry_view {

template <class V>
std::optional<std::string_view> string_member(const V& value, std::string_view key) {
  auto m = value.get(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->str();
}

template <class V>
bool flag_member(const V& value, std::string_view key) {
  auto m = value.get(key);
  return m && m->is_bool() && m->boolean();
}

template <class V>
bool string_member_is(const V& value, std::string_view key, std::string_view expected) {
  auto s = string_member(value, key);
  return s && *s == expected;
}

// A member's text trimmed; none when absent, not a string or blank.
template <class V>
std::optional<std::string> trimmed_member(const V& object, std::string_view key) {
  auto s = string_member(object, key);
  if (!s) return std::nullopt;
  auto text = unicode::trim(*s);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

template <class V>
bool internal_by_fields(const V& value, std::string_view a, std::string_view b) {
  for (auto key : {a, b}) {
    auto s = string_member(value, key);
    if (s && is_internal_only_claude_entry_type(*s)) return true;
  }
  return false;
}

// The entry kinds that carry conversation; everything else Claude Code
// writes (request copies, cost and mode records, ...) is its own bookkeeping.
template <class V>
bool is_conversation_entry_type(const V& entry) {
  auto type = entry.get("type");
  if (!type) return true;
  if (!type->is_string()) return false;
  auto name = core::ascii_lower(unicode::trim(type->str()));
  return name == "user" || name == "assistant" || name == "system";
}

template <class V>
bool client_handshake(const V& entry, const std::optional<V>& message) {
  auto holder = entry.get("params");
  if (!holder) holder = entry.get("payload");
  if (!holder && message) holder = message->get("params");
  if (!holder) return false;
  auto info = holder->get("clientInfo");
  if (!info || !info->is_object() || info->empty_object()) return false;
  auto name = string_member(*info, "name");
  if (!name) name = string_member(*info, "title");
  if (!name) return false;
  auto lower = core::ascii_lower(*name);
  if (lower != "tolvex" && lower != "codex-tui") return false;
  auto caps = holder->get("capabilities");
  return caps && flag_member(*caps, "experimentalApi");
}

template <class V>
bool app_server_text_in(const V& message) {
  auto content = message.get("content");
  if (!content) return false;
  if (content->is_string()) return is_codex_app_server_text(content->str());
  bool found = false;
  content->for_each_element([&](const V& element) {
    auto text = string_member(element, "text");
    found = text && is_codex_app_server_text(*text);
    return !found;
  });
  return found;
}

template <class V>
bool has_continuation_marker(const V& object) {
  static constexpr std::string_view kMarkers[] = {"summary",           "resume_summary",     "synthetic_summary",
                                                  "synthetic-runtime", "synthetic_runtime",  "compaction_summary",
                                                  "continuation_summary"};
  for (auto key : {"type", "subtype", "event", "kind"}) {
    auto s = string_member(object, key);
    if (!s) continue;
    auto t = unicode::trim(*s);
    for (auto m : kMarkers)
      if (t == m) return true;
  }
  return false;
}

template <class V>
bool marked_synthetic(const V& value) {
  for (auto key : {"isMeta", "isSynthetic", "isVisibleInTranscriptOnly", "isCompactSummary"})
    if (flag_member(value, key)) return true;
  return string_member_is(value, "model", "<synthetic>") || has_continuation_marker(value);
}

// Whether any object within holds the key.
template <class V>
bool holds_key(const V& value, std::string_view needle) {
  bool found = false;
  if (value.is_object()) {
    value.for_each_member([&](std::string_view key, const V& member) {
      found = key == needle || holds_key(member, needle);
      return !found;
    });
  } else if (value.is_array()) {
    value.for_each_element([&](const V& element) {
      found = holds_key(element, needle);
      return !found;
    });
  }
  return found;
}

// The trimmed text of a string content, or of the first non-blank text block.
template <class V>
std::optional<std::string> content_text(const V& content) {
  if (content.is_string()) {
    auto text = unicode::trim(content.str());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  std::optional<std::string> out;
  content.for_each_element([&](const V& block) {
    if (!string_member_is(block, "type", "text")) return true;
    auto text = string_member(block, "text");
    if (!text) return true;
    auto trimmed = unicode::trim(*text);
    if (trimmed.empty()) return true;
    out = std::string(trimmed);
    return false;
  });
  return out;
}

template <class V>
std::optional<std::string> entry_cwd(const V& entry) {
  if (!entry.is_object()) return std::nullopt;
  for (auto key : {"cwd", "currentWorkingDirectory", "workspacePath", "workspace_path"}) {
    if (auto v = trimmed_member(entry, key)) return v;
  }
  if (auto payload = entry.get("payload")) {
    if (auto v = trimmed_member(*payload, "cwd")) return v;
    if (auto v = trimmed_member(*payload, "currentWorkingDirectory")) return v;
    for (auto key : {"sessionMeta", "session_meta"}) {
      auto meta = payload->get(key);
      if (!meta) continue;
      if (auto v = trimmed_member(*meta, "cwd")) return v;
    }
  }
  if (auto message = entry.get("message")) {
    if (auto v = trimmed_member(*message, "cwd")) return v;
  }
  return std::nullopt;
}

inline constexpr std::string_view kInstructionsKey = "developer_instructions";
inline constexpr std::string_view kContinuationOpening =
    "This session is being continued from a previous conversation that ran out of context.";

// `may_hold_instructions`: false when the line's text is known to hold no
// instructions key (no such bytes, no \u escapes), which spares the walk
// over the whole entry.
template <class V>
ClaudeHistoryEntryClass classify_entry(const V& entry, bool may_hold_instructions = true) {
  const ClaudeHistoryEntryClass hidden{EntryClass::Hidden, {}};
  auto event = [](ControlEventKind kind, std::string text) {
    return ClaudeHistoryEntryClass{EntryClass::ControlEvent, {std::move(text), kind}};
  };
  std::optional<V> message = entry.get("message");
  if (message && !message->is_object()) message.reset();

  auto method = string_member(entry, "method");
  if (!method && message) method = string_member(*message, "method");
  if (method && *method == "initialize") return hidden;
  if (client_handshake(entry, message)) return hidden;
  if (may_hold_instructions && holds_key(entry, kInstructionsKey)) return hidden;
  if (message && app_server_text_in(*message)) return hidden;
  if (internal_by_fields(entry, "type", "subtype") || internal_by_fields(entry, "event", "kind")) return hidden;
  if (message) {
    if (string_member_is(*message, "type", "system") && string_member_is(*message, "subtype", "local_command"))
      return hidden;
    if (internal_by_fields(*message, "type", "subtype") || internal_by_fields(*message, "event", "kind"))
      return hidden;
  }
  if (!is_conversation_entry_type(entry)) return hidden;

  if (!message) return {};
  auto content = message->get("content");
  if (!content) return {};
  auto t = content_text(*content);
  if (!t) return {};
  const std::string& T = *t;
  std::string S = sanitize_claude_local_control_text(T);
  if (S.empty()) return hidden;

  bool assistant = string_member_is(*message, "role", "assistant");
  if (S == "No response requested." &&
      ((assistant && string_member_is(*message, "model", "<synthetic>")) ||
       string_member_is(entry, "model", "<synthetic>")))
    return hidden;
  if (T.starts_with(kContinuationOpening) && T.find("Summary:") != std::string::npos &&
      T.find("Primary Request and Intent") != std::string::npos && string_member_is(*message, "role", "user") &&
      (marked_synthetic(entry) || marked_synthetic(*message)))
    return hidden;
  if (T == "[Request interrupted by user]") return event(ControlEventKind::Interrupted, S);
  for (std::string_view prefix : {"<command-name>", "<command-message>", "<command-args>", "<local-command-caveat>"})
    if (T.starts_with(prefix)) return hidden;
  if (S.find("Caveat: The messages below were generated by the user while running local commands") !=
          std::string::npos ||
      S == "Warmup")
    return hidden;
  if (T.starts_with("<local-command-stdout>") || T.starts_with("<local-command-stderr>")) {
    std::string L = core::ascii_lower(S);
    if (L.find("session ") != std::string::npos && L.find(" was not found") != std::string::npos)
      return event(ControlEventKind::ResumeFailed, S);
    if (L.starts_with("set model to ") || L.find(" set model to ") != std::string::npos)
      return event(ControlEventKind::ModelChanged, S);
    if (unicode::scalar_count(S) > 240) return hidden;
    return event(ControlEventKind::LocalCommandOutput, S);
  }
  return {};
}

}  // namespace tolvex::engine::claude_history::entry_view
