/*
 * Recognises conversation-turn records by label or by content, and computes the hexadecimal
 * fingerprint of a text within its workspace.
 */
#include "project_memory/compat.h"

#include <fmt/format.h>

#include "core/crypto.h"
#include "project_memory/classification.h"

namespace tolvex::project_memory::compat {

bool is_conversation_turn_record(const ProjectMemoryItem& item) {
  if (item.record_kind == kConversationTurn || item.source == kConversationTurn) return true;
  return !is_blank(item.turn_id) && (!is_blank(item.user_input) || !is_blank(item.assistant_response));
}

}  // namespace tolvex::project_memory::compat

namespace tolvex::project_memory {

std::string calculate_legacy_fingerprint(std::string_view workspace_id, std::string_view text) {
  std::string input(workspace_id);
  // The byte 0xFF never occurs in valid UTF-8, so workspace "ab" with text "c" hashes different
  // bytes from "a" with "bc".
  input += '\xFF';
  input += lower(text);
  input += '\xFF';
  return fmt::format("{:x}", crypto::siphash13(input, 0, 0));
}
}  // namespace tolvex::project_memory
