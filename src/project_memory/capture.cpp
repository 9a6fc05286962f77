// Creating records: project_memory_create and project_memory_capture_auto,
// both of which fuse a turn's later half into the turn's record.
#include <optional>
#include <string>

#include "core/crypto.h"
#include "project_memory/classification.h"
#include "project_memory/commands.h"
#include "project_memory/compat.h"
#include "project_memory/projection.h"
#include "project_memory/store.h"

namespace tolvex::project_memory {

namespace {

// The root holds the settings that all workspaces share, and the folder holds the day files of one
// workspace. Callers read settings from the first and append or fuse records in the second.
struct Place {
  fs::path root;
  fs::path folder;
};

// The workspace's folder (kept across renames), or the one its name gives.
Result<Place> place_for(const fs::path& root, const std::string& workspace_id,
                        const std::optional<std::string>& workspace_name) {
  auto folder = TRY(resolve_workspace_dir(root, workspace_id));
  if (!folder) folder = TRY(workspace_dir_path(root, workspace_id, workspace_name));
  return Place{root, *folder};
}

// Redaction follows the settings; a settings file that cannot be read must
// not switch it off.
bool desensitize_on(const fs::path& root) {
  // Only settings that were read and have the flag off give false. A failed read makes the left
  // side true, so the caller's texts are still redacted and the command goes on.
  auto settings = read_settings(root);
  return !settings || settings->desensitize_enabled;
}

std::optional<std::string> redacted(const std::optional<std::string>& text, bool on) {
  if (!on || !text) return text;
  return redact_secrets(*text);
}

// Fuses into the live record of the turn when there is one; none when the
// turn has no record (yet).
template <class Fuse>
Result<std::optional<ProjectMemoryItem>> fuse_into_turn(const fs::path& folder, const std::string& workspace_id,
                                                        const std::string& thread_id, const std::string& key,
                                                        Fuse fuse) {
  // This lookup only names the day file and runs before that file is locked, so its answer can be
  // out of date by the time the change runs.
  auto path = TRY(find_turn_memory_in_workspace(folder, workspace_id, thread_id, key));
  if (!path) return std::optional<ProjectMemoryItem>();
  std::optional<ProjectMemoryItem> fused;
  TRY(update_date_file(*path, [&](DayFile& file) -> Result<bool> {
    // Read again under the file's lock: another process may have changed it.
    auto index = find_turn_in(file, workspace_id, thread_id, key);
    // The record may have gone since the lookup. `fused` then stays empty, and the caller goes on
    // to append a new record.
    if (!index) return false;
    auto& item = file.items[*index];
    fuse(item);
    // The projection follows the fuse so that it works on the merged record, and precedes the copy
    // so that the caller gets what the file holds.
    apply_conversation_turn_projection(item);
    fused = item;
    return true;
  }));
  return fused;
}

}  // namespace

Result<ProjectMemoryItem> create_memory(const ProjectMemoryDeps& deps, const CreateProjectMemoryInput& input) {
  const auto& f = input.fields;
  const std::int64_t now = deps.now();
  // The value is dropped and only a failure matters: an id that is rejected ends the command
  // before the home folder is asked for or the store is touched.
  TRY(workspace_id8(input.workspace_id));
  auto root = memory_root(TRY(deps.home()));
  // The migration has to come before the folder lookup, which would otherwise search the layout
  // from before it.
  TRY(ensure_migrated(root, now));
  auto place = TRY(place_for(root, input.workspace_id, f.workspace_name));
  const bool redact = desensitize_on(place.root);

  std::optional<std::string> record_kind = f.record_kind;
  // A given kind decides alone, so turn texts do not make a turn of a record that names another
  // kind. Without one, a non-blank turn id is enough, and so is either text being present, even
  // when empty; a message id alone is not.
  bool is_turn = record_kind ? *record_kind == kConversationTurn
                             : (!is_blank(f.turn_id) || f.user_input.has_value() || f.assistant_response.has_value());
  if (!record_kind && is_turn) record_kind = kConversationTurn;
  auto key = turn_key(f.turn_id, f.message_id);

  // Fusing needs both a key and a thread. A turn that lacks either gets a record of its own on
  // each call.
  if (is_turn && key && f.thread_id) {
    auto fused = TRY(fuse_into_turn(place.folder, input.workspace_id, *f.thread_id, *key, [&](ProjectMemoryItem& item) {
      fuse_create_input(item, input, *key, now);
      // The fuse receives the input as it came in, so the turn's texts are redacted afterwards,
      // still inside the callback and before the record is projected.
      if (redact) redact_turn_texts(item);
    }));
    if (fused) return std::move(*fused);
  }

  ProjectMemoryItem item;
  // The three turn texts are redacted before they are joined, so `raw_text` is built from the
  // redacted forms. A note uses its detail instead; without one, the clean text is empty and a
  // missing title becomes the untitled name.
  item.user_input = redacted(normalized_optional_text(f.user_input), redact);
  item.assistant_response = redacted(normalized_optional_text(f.assistant_response), redact);
  item.assistant_thinking_summary = redacted(normalized_optional_text(f.assistant_thinking_summary), redact);
  std::string raw = is_turn ? build_conversation_turn_clean_text(item.user_input, item.assistant_response,
                                                                 item.assistant_thinking_summary)
                            : redacted(f.detail, redact).value_or("");
  std::string clean = normalize_text(raw, redact);

  item.id = crypto::uuid_v4();
  item.workspace_id = input.workspace_id;
  item.schema_version = is_turn ? std::optional<std::uint32_t>(f.schema_version.value_or(2)) : f.schema_version;
  item.record_kind = record_kind;
  item.kind = f.kind.value_or(is_turn ? "conversation" : "note");
  item.title = !is_blank(f.title) ? *redacted(f.title, redact) : build_title(clean);
  item.summary = !is_blank(f.summary) ? *redacted(f.summary, redact) : first_chars(clean, 140);
  item.detail = redacted(f.detail, redact);
  item.raw_text = is_blank(raw) ? std::nullopt : std::optional<std::string>(raw);
  item.clean_text = clean;
  item.tags = normalize_tags(f.tags);
  item.importance = f.importance.value_or("medium");
  item.thread_id = f.thread_id;
  item.turn_id = key;
  item.message_id = f.message_id;
  item.assistant_message_id = f.assistant_message_id;
  item.review_state = normalized_review_state(f.review_state);
  item.source = f.source.value_or("manual");
  // Made from the clean text, so line endings, blank lines and letter case do not change it.
  // capture_auto compares new text against this value.
  item.fingerprint = calculate_fingerprint(input.workspace_id, clean);
  item.created_at = item.updated_at = now;
  item.workspace_name = f.workspace_name;
  item.workspace_path = f.workspace_path;
  item.engine = f.engine;
  apply_conversation_turn_projection(item);
  TRY(append_record(place.folder, today_str(now), item));
  return item;
}

namespace {

// The workspace's own flag wins when it is set; an override entry without the flag falls back to
// the common one. With capture off in general and an override of true, this workspace is captured.
bool capture_enabled(const ProjectMemorySettings& settings, const std::string& workspace_id) {
  auto found = settings.workspace_overrides.find(workspace_id);
  if (found != settings.workspace_overrides.end() && found->second.auto_enabled) return *found->second.auto_enabled;
  return settings.auto_enabled;
}

}  // namespace

Result<std::optional<ProjectMemoryItem>> capture_auto(const ProjectMemoryDeps& deps, const AutoCaptureInput& input) {
  using Answer = std::optional<ProjectMemoryItem>;
  const std::int64_t now = deps.now();
  TRY(workspace_id8(input.workspace_id));
  auto root = memory_root(TRY(deps.home()));
  TRY(ensure_migrated(root, now));
  // A failed read ends the capture here, unlike in create_memory, because without settings it is
  // unknown whether capturing is allowed at all.
  auto settings = TRY(read_settings(root));
  if (!capture_enabled(settings, input.workspace_id)) return Answer();
  const bool redact = settings.desensitize_enabled;

  auto key = turn_key(input.turn_id, input.message_id);
  std::string clean = normalize_text(input.text, redact);
  // Tested before the fuse, so a text such as "ok" (two bytes) is dropped even when its turn
  // already has a record.
  if (is_noise(clean)) return Answer();
  auto fingerprint = calculate_fingerprint(input.workspace_id, clean);
  auto legacy = calculate_legacy_fingerprint(input.workspace_id, clean);
  auto place = TRY(place_for(root, input.workspace_id, input.workspace_name));

  if (key && input.thread_id) {
    auto fused = TRY(fuse_into_turn(place.folder, input.workspace_id, *input.thread_id, *key, [&](ProjectMemoryItem& item) {
      fuse_captured_text(item, input, *key, now);
      if (redact) redact_turn_texts(item);
    }));
    if (fused) return fused;
  }

  // Only text without a turn key is checked for duplicates: the same words sent in two turns are
  // two records. Deleted records do not count, so a text can be captured again after its record
  // was deleted.
  if (!key && settings.dedupe_enabled) {
    for (const auto& item : TRY(read_workspace_memories(place.folder)))
      if (item.live() && item.workspace_id == input.workspace_id &&
          (item.fingerprint == fingerprint || item.fingerprint == legacy))
        return Answer();
  }

  // Keeps the line breaks and spacing that `clean` has lost. The argument is a plain string, so
  // the optional that comes back holds a value.
  const std::string as_received = *redacted(input.text, redact);
  ProjectMemoryItem item;
  item.id = crypto::uuid_v4();
  item.workspace_id = input.workspace_id;
  // The key picks the form of the record: with one it is a version 2 turn of kind "conversation",
  // without one the kind is worked out from the words.
  item.schema_version = key ? std::optional<std::uint32_t>(2) : std::nullopt;
  item.record_kind = key ? std::optional<std::string>(kConversationTurn) : std::nullopt;
  item.kind = key ? std::string("conversation") : classify_kind(clean);
  item.title = build_title(clean);
  item.summary = first_chars(clean, 140);
  item.detail = clean;
  item.raw_text = as_received;
  item.clean_text = clean;
  item.tags = extract_auto_tags(clean);
  item.importance = classify_importance(clean);
  item.thread_id = input.thread_id;
  item.turn_id = key;
  item.message_id = input.message_id;
  if (key) item.user_input = as_received;
  item.source = input.source.value_or(key ? kConversationTurn : "auto");
  item.fingerprint = fingerprint;
  item.created_at = item.updated_at = now;
  item.workspace_name = input.workspace_name;
  item.workspace_path = input.workspace_path;
  item.engine = input.engine;
  apply_conversation_turn_projection(item);
  TRY(append_record(place.folder, today_str(now), item));
  return Answer(std::move(item));
}

}  // namespace tolvex::project_memory
