#pragma once
// One record per conversation turn: the turn key, the fusion of a later half
// (a captured text or a create input) into the turn's record, and the
// projection that rebuilds a turn record's derived fields from its turn texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "project_memory/model.h"

namespace tolvex::project_memory {

// The turnId, else the messageId; blank counts as none (a blank turnId hides
// a messageId).
std::optional<std::string> turn_key(const std::optional<std::string>& turn_id,
                                    const std::optional<std::string>& message_id);
// The non-blank texts, untrimmed, joined with blank lines.
std::string build_conversation_turn_clean_text(const std::optional<std::string>& user_input,
                                               const std::optional<std::string>& assistant_response,
                                               const std::optional<std::string>& thinking_summary);
std::optional<std::string> normalized_optional_text(const std::optional<std::string>& text);
// One of "unreviewed", "kept", "converted", "dismissed", "obsolete" (trimmed,
// exact case), else none.
std::optional<std::string> normalized_review_state(const std::optional<std::string>& text);

// Secrets taken out of the turn texts a record stores.
void redact_turn_texts(ProjectMemoryItem& item);

// Rebuilds detail, rawText, cleanText, title (unless the user set one),
// summary and fingerprint of a record whose recordKind is "conversation_turn",
// and fills an unset kind, tags and importance. Other records stay as they are.
void apply_conversation_turn_projection(ProjectMemoryItem& item);

// A captured user text joins its turn's record (then project it).
void fuse_captured_text(ProjectMemoryItem& item, const AutoCaptureInput& input, const std::string& key,
                        std::int64_t now_ms);
// A turn-shaped create input joins its turn's record (then project it).
void fuse_create_input(ProjectMemoryItem& item, const CreateProjectMemoryInput& input, const std::string& key,
                       std::int64_t now_ms);

}  // namespace tolvex::project_memory
