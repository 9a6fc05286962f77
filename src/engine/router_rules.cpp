/*
 * Decides the small questions that come up around an engine turn: model names, session ids, the
 * spec root, item ids and result text. The functions do not call one another, hold no shared state
 * and do no I/O, so a result depends on the arguments alone, except where a fresh UUID is drawn.
 * Gemini item ids also depend on the routing state the caller passes in, which must be the same
 * object for the whole turn, fed in event order. A refused or empty input comes back as false or
 * none, not as an error.
 */
#include "engine/router_rules.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::engine::router {

namespace {

std::string trimmed_lower(std::string_view text) { return core::ascii_lower(unicode::trim(text)); }

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

}  // namespace

// Only judges the name: outer blanks are ignored here but stay in the caller's string. A blank
// inside the name fails.
bool is_valid_claude_model_for_passthrough(std::string_view model) {
  auto trimmed = unicode::trim(model);
  if (trimmed.empty() || trimmed.size() > 128) return false;
  for (char c : trimmed) {
    // Plain ASCII ranges keep the test independent of the locale, and the bytes of a non-ASCII
    // character match none of them.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '/' || c == ':' || c == '[' || c == ']' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_likely_legacy_claude_model_id(std::string_view model) {
  auto lower = trimmed_lower(model);
  return !lower.empty() && lower.starts_with("claude-");
}

bool is_likely_foreign_model_for_gemini(std::string_view model) {
  auto lower = trimmed_lower(model);
  // Must precede the vendor prefixes: "openrouter/gemini-x" is accepted because it names Gemini,
  // whoever routes it.
  if (lower.empty() || lower.contains("gemini")) return false;
  if (lower.starts_with("claude-") || lower.starts_with("gpt-") || lower.contains("codex")) return true;
  for (std::string_view vendor : {"openai/", "anthropic/", "x-ai/", "openrouter/", "deepseek/", "qwen/", "meta/",
                                  "mistral/"})
    if (lower.starts_with(vendor)) return true;
  return false;
}

std::optional<std::string> resolve_claude_session_id_for_engine_send(const std::optional<std::string>& fork_session_id,
                                                                     const std::optional<std::string>& session_id,
                                                                     bool continue_session,
                                                                     const std::optional<std::string>& current_session_id) {
  // Presence alone counts, so even an empty fork id overrides both the given session id and the
  // continue flag.
  if (fork_session_id) return std::nullopt;
  // With neither id known this stays none; no UUID is made up for a session to be continued.
  if (continue_session) return session_id ? session_id : current_session_id;
  return session_id ? *session_id : crypto::uuid_v4();
}

std::optional<std::string> resolve_claude_auto_session_metadata_session_id(bool turn_succeeded,
                                                                           const std::optional<std::string>& sent,
                                                                           const std::optional<std::string>& reported) {
  if (turn_succeeded) return sent;
  if (sent && reported && *sent == *reported) return sent;
  return std::nullopt;
}

std::optional<std::string> normalize_spec_root(const std::optional<std::string>& root) {
  if (!root) return std::nullopt;
  std::string trimmed(unicode::trim(*root));
  if (trimmed.empty() || !std::filesystem::path(trimmed).is_absolute()) return std::nullopt;
  return trimmed;
}

bool has_nonblank_image(const std::optional<std::vector<std::string>>& images) {
  if (!images) return false;
  for (const auto& image : *images)
    if (!is_blank(image)) return true;
  return false;
}

std::string new_turn_id(std::string_view prefix) { return std::string(prefix) + crypto::uuid_v4(); }

std::string next_gemini_routed_item_id(GeminiRenderRoutingState& state, GeminiRoutedItemKind kind,
                                       const std::string& base_item_id) {
  switch (kind) {
    case GeminiRoutedItemKind::Text: {
      state.open_reasoning_item_id.reset();
      if (state.previous != GeminiRoutedItemKind::Text || !state.open_text_item_id) {
        bool first = state.text_segments == 0;
        // Stops at the maximum, since wrapping to 0 would make a later segment look like the first
        // and reuse the bare base id.
        if (state.text_segments != UINT64_MAX) ++state.text_segments;
        state.open_text_item_id =
            first ? base_item_id : base_item_id + ":text-" + std::to_string(state.text_segments);
      }
      state.previous = kind;
      return *state.open_text_item_id;
    }
    case GeminiRoutedItemKind::Reasoning: {
      // Closing the text segment makes later text open a new item: text, reasoning, text on base
      // "m" gives "m", "m:reasoning-seg-1", "m:text-2".
      state.open_text_item_id.reset();
      if (state.previous != GeminiRoutedItemKind::Reasoning || !state.open_reasoning_item_id) {
        if (state.reasoning_segments != UINT64_MAX) ++state.reasoning_segments;
        state.open_reasoning_item_id = base_item_id + ":reasoning-seg-" + std::to_string(state.reasoning_segments);
      }
      state.previous = kind;
      return *state.open_reasoning_item_id;
    }
    case GeminiRoutedItemKind::Boundary:
      state.open_text_item_id.reset();
      state.open_reasoning_item_id.reset();
      state.previous = kind;
      return base_item_id;
    // Leaves the state alone, so text after a neutral event still joins the open text item.
    case GeminiRoutedItemKind::Neutral:
      break;
  }
  return base_item_id;
}

std::optional<std::string> extract_turn_result_text(const nlohmann::json& value, int depth) {
  if (depth > 4) return std::nullopt;
  if (value.is_string()) {
    std::string trimmed(unicode::trim(value.get_ref<const std::string&>()));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  if (value.is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& element : value) {
      auto text = extract_turn_result_text(element, depth + 1);
      // Elements without text add no empty line: ["a", 5, " b "] gives "a\nb".
      if (!text) continue;
      if (any) joined += '\n';
      joined += *text;
      any = true;
    }
    if (is_blank(joined)) return std::nullopt;
    return joined;
  }
  if (!value.is_object()) return std::nullopt;
  // Direct strings win over nested values, whatever their order: {"result": {"text": "a"},
  // "message": "b"} gives "b". A blank string falls through to the next key.
  for (const char* key : {"text", "delta", "output_text", "outputText", "content", "message"}) {
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) {
      std::string trimmed(unicode::trim(it->get_ref<const std::string&>()));
      if (!trimmed.empty()) return trimmed;
    }
  }
  // "content" and "message" appear again because they may hold an object or array. The first key
  // that yields text ends the search; texts under different keys are not joined.
  for (const char* key : {"result", "response", "content", "message", "output", "data", "payload"}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    if (auto text = extract_turn_result_text(*it, depth + 1)) return text;
  }
  return std::nullopt;
}

}  // namespace tolvex::engine::router
