/*
 * Merges the halves of a conversation turn, which may arrive at different times, into one record
 * and derives its display and search fields. A caller gets the key from turn_key, applies one of
 * the fuse functions to the record, and then runs the projection. The fuse functions set the turn
 * texts and ids but leave the derived fields stale until that last step. Everything works in place
 * on the item passed in, and nothing here reads or writes files.
 */
#include "project_memory/projection.h"

#include <array>

#include "core/unicode.h"
#include "project_memory/classification.h"

namespace tolvex::project_memory {

namespace {

constexpr std::array<std::string_view, 5> kReviewStates{"unreviewed", "kept", "converted", "dismissed", "obsolete"};

void redact(std::optional<std::string>& text) {
  if (text) text = redact_secrets(*text);
}

}  // namespace

std::optional<std::string> turn_key(const std::optional<std::string>& turn_id,
                                    const std::optional<std::string>& message_id) {
  // The choice tests presence, not blankness, and the key comes back untrimmed: " t1 " stays " t1
  // ".
  const auto& key = turn_id ? turn_id : message_id;
  if (is_blank(key)) return std::nullopt;
  return key;
}

std::string build_conversation_turn_clean_text(const std::optional<std::string>& user_input,
                                               const std::optional<std::string>& assistant_response,
                                               const std::optional<std::string>& thinking_summary) {
  std::string out;
  // The order is fixed because the joined text feeds the fingerprint. "Hi", a blank response and
  // "plan" give "Hi", an empty line, then "plan".
  for (const auto* part : {&user_input, &assistant_response, &thinking_summary}) {
    if (is_blank(*part)) continue;
    if (!out.empty()) out += "\n\n";
    out += **part;
  }
  return out;
}

std::optional<std::string> normalized_optional_text(const std::optional<std::string>& text) {
  if (is_blank(text)) return std::nullopt;
  return text;
}

std::optional<std::string> normalized_review_state(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // " kept " gives "kept", while "Kept" gives none.
  auto trimmed = unicode::trim(*text);
  for (auto state : kReviewStates)
    if (trimmed == state) return std::string(state);
  return std::nullopt;
}

// Run this before the projection, which copies the turn texts into detail, raw_text, clean_text,
// title and summary. Redacting afterwards would leave the secrets in those copies.
void redact_turn_texts(ProjectMemoryItem& item) {
  redact(item.user_input);
  redact(item.assistant_response);
  redact(item.assistant_thinking_summary);
}

void apply_conversation_turn_projection(ProjectMemoryItem& item) {
  // An absent record_kind also counts as unequal, so plain notes return here.
  if (item.record_kind != kConversationTurn) return;
  std::string raw =
      build_conversation_turn_clean_text(item.user_input, item.assistant_response, item.assistant_thinking_summary);
  // With no turn text at all, the derived fields keep their old values instead of being emptied.
  if (is_blank(raw)) return;
  std::string clean = normalize_text(raw, false);

  std::string detail;
  // Detail is built from the trimmed texts under their labels, unlike raw_text, which keeps the
  // untrimmed join.
  const std::pair<const std::optional<std::string>*, std::string_view> labelled[] = {
      {&item.user_input, "用户输入：\n"},
      {&item.assistant_response, "AI 回复：\n"},
      {&item.assistant_thinking_summary, "思考摘要：\n"},
  };
  for (const auto& [text, label] : labelled) {
    if (is_blank(*text)) continue;
    if (!detail.empty()) detail += "\n\n";
    detail += label;
    detail += unicode::trim(**text);
  }

  item.clean_text = clean;
  item.detail = is_blank(detail) ? std::nullopt : std::optional<std::string>(detail);
  item.raw_text = raw;

  std::string response = item.assistant_response ? normalize_text(*item.assistant_response, false) : std::string();
  // A title that is neither blank nor the placeholder stays, whereas the summary below is rebuilt
  // on each run.
  if (is_blank(item.title) || item.title == kUntitledMemory) {
    std::string input = item.user_input ? normalize_text(*item.user_input, false) : std::string();
    // The response is preferred, then the user input, then the whole text. All three are named
    // locals, so the reference stays valid.
    const std::string& source = !is_blank(response) ? response : !is_blank(input) ? input : clean;
    item.title = build_title(source);
  }
  item.summary = first_chars(!is_blank(response) ? response : clean, 140);
  item.fingerprint = calculate_fingerprint(item.workspace_id, clean);
  // A turn is a conversation unless its text says it is more.
  if (item.kind == "note") item.kind = "conversation";
  // Tags and importance that are already set win over the automatic ones, so a later run does not
  // reclassify the record.
  if (item.tags.empty()) item.tags = extract_auto_tags(clean);
  if (is_blank(item.importance)) item.importance = classify_importance(clean);
}

// Touches no assistant field, so a response stored earlier survives; created_at stays as well.
void fuse_captured_text(ProjectMemoryItem& item, const AutoCaptureInput& input, const std::string& key,
                        std::int64_t now_ms) {
  item.schema_version = 2;
  item.record_kind = kConversationTurn;
  item.kind = "conversation";
  item.thread_id = input.thread_id;
  item.turn_id = key;
  // Without a message id of its own, the turn takes the key as its message id.
  item.message_id = input.message_id ? input.message_id : std::optional<std::string>(key);
  item.user_input = input.text;
  item.source = input.source.value_or(kConversationTurn);
  // A half that does not name them keeps what the other half stored.
  if (input.workspace_name) item.workspace_name = input.workspace_name;
  if (input.workspace_path) item.workspace_path = input.workspace_path;
  if (input.engine) item.engine = input.engine;
  item.updated_at = now_ms;
}

void fuse_create_input(ProjectMemoryItem& item, const CreateProjectMemoryInput& input, const std::string& key,
                       std::int64_t now_ms) {
  // Title, summary, detail, tags and importance of the input are not read here; the projection
  // supplies what the record lacks.
  const auto& f = input.fields;
  item.schema_version = f.schema_version.value_or(2);
  item.record_kind = kConversationTurn;
  item.kind = f.kind.value_or("conversation");
  item.thread_id = f.thread_id;
  item.turn_id = key;
  item.message_id = f.message_id ? f.message_id : std::optional<std::string>(key);
  if (f.assistant_message_id) item.assistant_message_id = f.assistant_message_id;
  // A blank text must not erase the half that is already stored.
  if (!is_blank(f.user_input)) item.user_input = f.user_input;
  if (!is_blank(f.assistant_response)) item.assistant_response = f.assistant_response;
  // Absent keeps the stored thinking summary, but a blank one clears it to none.
  if (f.assistant_thinking_summary) item.assistant_thinking_summary = normalized_optional_text(f.assistant_thinking_summary);
  // An unknown state is ignored and the stored one stays.
  if (auto state = normalized_review_state(f.review_state)) item.review_state = state;
  if (f.source) item.source = *f.source;
  if (f.workspace_name) item.workspace_name = f.workspace_name;
  if (f.workspace_path) item.workspace_path = f.workspace_path;
  if (f.engine) item.engine = f.engine;
  item.updated_at = now_ms;
}

}  // namespace tolvex::project_memory
