#pragma once
// What older stores left behind: their fingerprint, and the wider test for a
// conversation-turn record that deletion and diagnostics use.

#include <string>
#include <string_view>

#include "project_memory/model.h"

namespace tolvex::project_memory::compat {

// A turn when its recordKind or source says so, or when it has a turn id and
// one of the turn's texts.
bool is_conversation_turn_record(const ProjectMemoryItem& item);

}  // namespace tolvex::project_memory::compat

namespace tolvex::project_memory {

// SipHash-1-3 (zero keys) of "{workspace}\xFF{lower-cased text}\xFF", in hex
// without leading zeros.
std::string calculate_legacy_fingerprint(std::string_view workspace_id, std::string_view text);

}  // namespace tolvex::project_memory
