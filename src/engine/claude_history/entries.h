#pragma once
// What one transcript entry is to the history: a shown message, a control
// event (resume failure, model change, interruption, local command output)
// or hidden bookkeeping. Every reader (list, load, fact scan, fork from a
// message) asks the same question here, so that their counts agree.
//
//   auto cls = classify_claude_history_entry(entry);
//   if (cls.kind == EntryClass::Hidden) return;

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::engine::claude_history {

enum class ControlEventKind { ResumeFailed, ModelChanged, Interrupted, LocalCommandOutput };

struct ControlEventInfo {
  std::string_view event_type;  // "resumeFailed", ...
  std::string_view title;
  std::string_view status;  // "failed" or "completed"
};
const ControlEventInfo& control_event_info(ControlEventKind kind);

struct ClaudeControlEvent {
  std::string text;
  ControlEventKind kind = ControlEventKind::Interrupted;
};

enum class EntryClass { Regular, ControlEvent, Hidden };

struct ClaudeHistoryEntryClass {
  EntryClass kind = EntryClass::Regular;
  ClaudeControlEvent event;  // for ControlEvent
};

ClaudeHistoryEntryClass classify_claude_history_entry(const nlohmann::json& entry);

// The trimmed text of a string content, or of the first non-blank text block.
std::optional<std::string> extract_text_from_content(const nlohmann::json& content);
std::string sanitize_claude_local_control_text(std::string_view text);
bool is_codex_app_server_text(std::string_view text);
bool is_internal_only_claude_entry_type(std::string_view text);
bool has_synthetic_continuation_type_marker(const nlohmann::json& object);
bool value_contains_key_recursive(const nlohmann::json& value);

}  // namespace tolvex::engine::claude_history
