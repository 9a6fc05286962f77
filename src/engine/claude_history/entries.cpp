#include "engine/claude_history/entries.h"

#include <array>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude_history/entry_view.h"

namespace tolvex::engine::claude_history {

using nlohmann::json;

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
  return entry_view::has_continuation_marker(session_logs::NlohmannView(object));
}

bool is_codex_app_server_text(std::string_view raw) {
  auto text = unicode::trim(raw);
  if (text == "app-server") return true;
  if (text.find("developer_instructions=") != std::string_view::npos) return true;
  std::array<std::string_view, 2> tokens;
  std::size_t found = 0;
  std::size_t i = 0;
  while (i < text.size() && found < 2) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) tokens[found++] = text.substr(start, i - start);
  }
  if (found < 2) return false;
  auto first = core::trim(tokens[0], "'\"");
  auto slash = first.find_last_of("/\\");
  if (slash != std::string_view::npos) first = first.substr(slash + 1);
  bool codex = first == "codex" || first == "codex.exe" || first == "codex.cmd" || first == "codex.bat";
  return codex && tokens[1] == "app-server";
}

bool value_contains_key_recursive(const json& value) {
  return entry_view::holds_key(session_logs::NlohmannView(value), entry_view::kInstructionsKey);
}

std::optional<std::string> extract_text_from_content(const json& content) {
  return entry_view::content_text(session_logs::NlohmannView(content));
}

std::string sanitize_claude_local_control_text(std::string_view raw) {
  std::string_view s = unicode::trim(raw);
  // "<tag>" at the start, "</tag>" at the end.
  auto opens_with = [](std::string_view text, std::string_view tag) {
    return text.size() >= tag.size() + 2 && text[0] == '<' && text.substr(1, tag.size()) == tag &&
           text[tag.size() + 1] == '>';
  };
  auto closes_with = [](std::string_view text, std::string_view tag) {
    if (text.size() < tag.size() + 3) return false;
    auto tail = text.substr(text.size() - tag.size() - 3);
    return tail.starts_with("</") && tail.substr(2, tag.size()) == tag && tail.back() == '>';
  };
  if (s.starts_with('<')) {
    for (std::string_view tag : {"command-name", "command-message", "command-args", "local-command-stdout",
                                 "local-command-stderr", "local-command-caveat"}) {
      if (!opens_with(s, tag)) continue;
      s.remove_prefix(tag.size() + 2);
      if (closes_with(s, tag)) s.remove_suffix(tag.size() + 3);
      s = unicode::trim(s);
      break;
    }
  }
  if (s.find('\x1b') == std::string_view::npos) return std::string(unicode::trim(s));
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
  return entry_view::classify_entry(session_logs::NlohmannView(entry));
}

}  // namespace tolvex::engine::claude_history
