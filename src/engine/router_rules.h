#pragma once
// The rules the engine commands share: which requested models reach each
// CLI, which session id a Claude turn runs under, the openspec root a turn may
// name, the item ids of a Gemini turn's text and reasoning segments, and the
// assistant text inside a turn's result value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::engine::router {

// 1 to 128 bytes (trimmed) of ASCII letters, digits and - . / : [ ] _.
bool is_valid_claude_model_for_passthrough(std::string_view model);
// Starts with "claude-" (trimmed, ASCII case ignored).
bool is_likely_legacy_claude_model_id(std::string_view model);
// Another vendor's model id that Gemini would refuse.
bool is_likely_foreign_model_for_gemini(std::string_view model);

// With a fork source none; else with continue the given id or the current
// one; else the given id or a new UUID.
std::optional<std::string> resolve_claude_session_id_for_engine_send(const std::optional<std::string>& fork_session_id,
                                                                     const std::optional<std::string>& session_id,
                                                                     bool continue_session,
                                                                     const std::optional<std::string>& current_session_id);
// The id a sync turn's metadata is filed under: the sent id after success;
// after a failure only when the session reports that same id.
std::optional<std::string> resolve_claude_auto_session_metadata_session_id(bool turn_succeeded,
                                                                           const std::optional<std::string>& sent,
                                                                           const std::optional<std::string>& reported);

// The trimmed folder when it is absolute; anything else is dropped.
std::optional<std::string> normalize_spec_root(const std::optional<std::string>& root);
// At least one image entry that is not blank.
bool has_nonblank_image(const std::optional<std::vector<std::string>>& images);
// `prefix` and a new lower-case version-4 UUID.
std::string new_turn_id(std::string_view prefix);

enum class GeminiRoutedItemKind { Text, Reasoning, Boundary, Neutral };

struct GeminiRenderRoutingState {
  std::optional<std::string> open_text_item_id;
  std::optional<std::string> open_reasoning_item_id;
  std::uint64_t text_segments = 0;
  std::uint64_t reasoning_segments = 0;
  bool saw_text_delta = false;  // the forwarder's own flag
  GeminiRoutedItemKind previous = GeminiRoutedItemKind::Neutral;
};

// The item id of one Gemini event: consecutive deltas of one kind share an
// item; a tool event closes both open segments.
std::string next_gemini_routed_item_id(GeminiRenderRoutingState& state, GeminiRoutedItemKind kind,
                                       const std::string& base_item_id);

// The assistant text inside a turn's result value (five levels deep at most).
std::optional<std::string> extract_turn_result_text(const nlohmann::json& value, int depth = 0);

}  // namespace tolvex::engine::router
