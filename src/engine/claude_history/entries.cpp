#include "engine/claude_history/entries.h"

#include <array>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::engine::claude_history {

using nlohmann::json;

namespace {

const json* entry_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string_view> entry_string(const json& value, std::string_view key) {
  const json* m = entry_member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

bool flag_set(const json& value, std::string_view key) {
  const json* m = entry_member(value, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

bool string_is(const json& value, std::string_view key, std::string_view expected) {
  auto s = entry_string(value, key);
  return s && *s == expected;
}

bool internal_by_fields(const json& value, std::string_view a, std::string_view b) {
  for (auto key : {a, b}) {
    auto s = entry_string(value, key);
    if (s && is_internal_only_claude_entry_type(*s)) return true;
  }
  return false;
}

// The entry kinds that carry conversation; everything else Claude Code
// writes (request copies, cost and mode records, ...) is its own bookkeeping.
bool is_conversation_entry_type(const json& entry) {
  const json* type = entry_member(entry, "type");
  if (type == nullptr) return true;
  if (!type->is_string()) return false;
  auto name = core::ascii_lower(unicode::trim(type->get_ref<const std::string&>()));
  return name == "user" || name == "assistant" || name == "system";
}

bool client_handshake(const json& entry, const json* message) {
  const json* holder = entry_member(entry, "params");
  if (holder == nullptr) holder = entry_member(entry, "payload");
  if (holder == nullptr && message != nullptr) holder = entry_member(*message, "params");
  if (holder == nullptr) return false;
  const json* info = entry_member(*holder, "clientInfo");
  if (info == nullptr || !info->is_object() || info->empty()) return false;
  auto name = entry_string(*info, "name");
  if (!name) name = entry_string(*info, "title");
  if (!name) return false;
  auto lower = core::ascii_lower(*name);
  if (lower != "tolvex" && lower != "codex-tui") return false;
  const json* caps = entry_member(*holder, "capabilities");
  return caps != nullptr && flag_set(*caps, "experimentalApi");
}

bool app_server_text_in(const json& message) {
  const json* content = entry_member(message, "content");
  if (content == nullptr) return false;
  if (content->is_string()) return is_codex_app_server_text(content->get_ref<const std::string&>());
  if (!content->is_array()) return false;
  for (const auto& element : *content) {
    auto text = entry_string(element, "text");
    if (text && is_codex_app_server_text(*text)) return true;
  }
  return false;
}

bool marked_synthetic(const json& value) {
  for (auto key : {"isMeta", "isSynthetic", "isVisibleInTranscriptOnly", "isCompactSummary"})
    if (flag_set(value, key)) return true;
  return string_is(value, "model", "<synthetic>") || has_synthetic_continuation_type_marker(value);
}

constexpr std::string_view kContinuationOpening =
    "This session is being continued from a previous conversation that ran out of context.";

ClaudeHistoryEntryClass hidden() { return {EntryClass::Hidden, {}}; }
ClaudeHistoryEntryClass event(ControlEventKind kind, std::string text) {
  return {EntryClass::ControlEvent, {std::move(text), kind}};
}

}  // namespace

const ControlEventInfo& control_event_info(ControlEventKind kind) {
  static const std::array<ControlEventInfo, 4> infos{{
      {"resumeFailed", "Resume failed", "failed"},
      {"modelChanged", "Model changed", "completed"},
      {"interrupted", "Interrupted", "completed"},
      {"localCommandOutput", "Local command output", "completed"},
  }};
  return infos[static_cast<std::size_t>(kind)];
}

bool is_internal_only_claude_entry_type(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kTypes{
      "attachment",      "last-prompt",       "skill_listing",          "turn_duration",
      "local_command",   "permission-mode",   "queue-operation",        "stop_hook_summary",
      "file-history-snapshot", "mcp_instructions_delta"};
  auto t = unicode::trim(text);
  for (auto k : kTypes)
    if (t == k) return true;
  return false;
}

bool has_synthetic_continuation_type_marker(const json& object) {
  static constexpr std::array<std::string_view, 7> kMarkers{"summary",           "resume_summary",
                                                            "synthetic_summary", "synthetic-runtime",
                                                            "synthetic_runtime", "compaction_summary",
                                                            "continuation_summary"};
  for (auto key : {"type", "subtype", "event", "kind"}) {
    auto s = entry_string(object, key);
    if (!s) continue;
    auto t = unicode::trim(*s);
    for (auto m : kMarkers)
      if (t == m) return true;
  }
  return false;
}

bool is_codex_app_server_text(std::string_view raw) {
  auto text = unicode::trim(raw);
  if (text == "app-server") return true;
  if (text.find("developer_instructions=") != std::string_view::npos) return true;
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size() && tokens.size() < 2) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  if (tokens.size() < 2) return false;
  auto first = core::trim(tokens[0], "'\"");
  auto slash = first.find_last_of("/\\");
  if (slash != std::string_view::npos) first = first.substr(slash + 1);
  bool codex = first == "codex" || first == "codex.exe" || first == "codex.cmd" || first == "codex.bat";
  return codex && tokens[1] == "app-server";
}

bool value_contains_key_recursive(const json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "developer_instructions") return true;
      if (value_contains_key_recursive(member)) return true;
    }
    return false;
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (value_contains_key_recursive(element)) return true;
  }
  return false;
}

std::optional<std::string> extract_text_from_content(const json& content) {
  if (content.is_string()) {
    auto text = unicode::trim(content.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  if (!content.is_array()) return std::nullopt;
  for (const auto& block : content) {
    if (!string_is(block, "type", "text")) continue;
    auto text = entry_string(block, "text");
    if (!text) continue;
    auto trimmed = unicode::trim(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::string sanitize_claude_local_control_text(std::string_view raw) {
  std::string_view s = unicode::trim(raw);
  for (std::string_view tag : {"command-name", "command-message", "command-args", "local-command-stdout",
                               "local-command-stderr", "local-command-caveat"}) {
    std::string open = "<" + std::string(tag) + ">";
    if (!s.starts_with(open)) continue;
    s.remove_prefix(open.size());
    std::string close = "</" + std::string(tag) + ">";
    if (s.ends_with(close)) s.remove_suffix(close.size());
    s = unicode::trim(s);
    break;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) break;
    if (s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      i = j;  // the final byte goes too
      continue;
    }
    // ESC and anything else: the ESC alone goes.
  }
  return std::string(unicode::trim(out));
}

ClaudeHistoryEntryClass classify_claude_history_entry(const json& entry) {
  const json* message = entry_member(entry, "message");
  if (message != nullptr && !message->is_object()) message = nullptr;

  auto method = entry_string(entry, "method");
  if (!method && message != nullptr) method = entry_string(*message, "method");
  if (method && *method == "initialize") return hidden();
  if (client_handshake(entry, message)) return hidden();
  if (value_contains_key_recursive(entry)) return hidden();
  if (message != nullptr && app_server_text_in(*message)) return hidden();
  if (internal_by_fields(entry, "type", "subtype") || internal_by_fields(entry, "event", "kind")) return hidden();
  if (message != nullptr) {
    if (string_is(*message, "type", "system") && string_is(*message, "subtype", "local_command")) return hidden();
    if (internal_by_fields(*message, "type", "subtype") || internal_by_fields(*message, "event", "kind"))
      return hidden();
  }
  if (!is_conversation_entry_type(entry)) return hidden();

  if (message == nullptr) return {};
  const json* content = entry_member(*message, "content");
  if (content == nullptr) return {};
  auto t = extract_text_from_content(*content);
  if (!t) return {};
  const std::string& T = *t;
  std::string S = sanitize_claude_local_control_text(T);
  if (S.empty()) return hidden();

  bool assistant = string_is(*message, "role", "assistant");
  if (S == "No response requested." &&
      ((assistant && string_is(*message, "model", "<synthetic>")) || string_is(entry, "model", "<synthetic>")))
    return hidden();
  if (T.starts_with(kContinuationOpening) && T.find("Summary:") != std::string::npos &&
      T.find("Primary Request and Intent") != std::string::npos && string_is(*message, "role", "user") &&
      (marked_synthetic(entry) || marked_synthetic(*message)))
    return hidden();
  if (T == "[Request interrupted by user]") return event(ControlEventKind::Interrupted, S);
  for (std::string_view prefix : {"<command-name>", "<command-message>", "<command-args>", "<local-command-caveat>"})
    if (T.starts_with(prefix)) return hidden();
  if (S.find("Caveat: The messages below were generated by the user while running local commands") !=
          std::string::npos ||
      S == "Warmup")
    return hidden();
  if (T.starts_with("<local-command-stdout>") || T.starts_with("<local-command-stderr>")) {
    std::string L = core::ascii_lower(S);
    if (L.find("session ") != std::string::npos && L.find(" was not found") != std::string::npos)
      return event(ControlEventKind::ResumeFailed, S);
    if (L.starts_with("set model to ") || L.find(" set model to ") != std::string::npos)
      return event(ControlEventKind::ModelChanged, S);
    if (unicode::scalar_count(S) > 240) return hidden();
    return event(ControlEventKind::LocalCommandOutput, S);
  }
  return {};
}

}  // namespace tolvex::engine::claude_history
