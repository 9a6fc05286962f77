/*
 * Ties the members of the history records and request parameters to their JSON keys, and builds
 * diagnostics, summary rows and fork answers. Each schema() keeps its table in a function-local
 * static, so the table is built on the first call, once even when threads race, and the returned
 * reference stays good until the program's statics are destroyed. A scan calls
 * build_scan_diagnostic while it judges a transcript, and into_summary then turns the fact it
 * found into a listing row. The key strings are what the other side of the JSON sees, so renaming
 * a C++ member is harmless while changing a key is not.
 */
#include "engine/claude_history/records.h"

#include "core/unicode.h"
#include "engine/claude_history/paths.h"

namespace ch = tolvex::engine::claude_history;
using tolvex::types::Emit;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::ParamRule;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;

// The row a session listing returns. The five required keys belong to plain members, which hold a
// value even when default-built; the six others belong to std::optional members and are marked
// SkipNone, so an absent value and a zero or empty one stay distinct. A member added here also
// needs a line in into_summary, or listings will leave it at its default.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionSummary>::schema() {
  using R = ch::ClaudeSessionSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionSummary",
      {field<&R::session_id>("sessionId", Presence::Required),
       field<&R::first_message>("firstMessage", Presence::Required),
       field<&R::updated_at>("updatedAt", Presence::Required),
       field<&R::created_at>("createdAt", Presence::Required),
       field<&R::message_count>("messageCount", Presence::Required),
       field<&R::file_size_bytes>("fileSizeBytes", Presence::Default, Emit::SkipNone),
       field<&R::cwd>("cwd", Presence::Default, Emit::SkipNone),
       field<&R::attribution_status>("attributionStatus", Presence::Default, Emit::SkipNone),
       field<&R::attribution_reason>("attributionReason", Presence::Default, Emit::SkipNone),
       field<&R::parent_session_id>("parentSessionId", Presence::Default, Emit::SkipNone),
       field<&R::subagent_type>("subagentType", Presence::Default, Emit::SkipNone)});
  return schema;
}

// The locator is itself nested in ClaudeDeferredImage and ClaudeHydratedImage, so a changed key
// here changes the JSON of both. It comes back as input too, through the locator parameter of
// HydrateParams, which means that writers and readers of these keys must agree.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeDeferredImageLocator>::schema() {
  using R = ch::ClaudeDeferredImageLocator;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeDeferredImageLocator",
      {field<&R::session_id>("sessionId", Presence::Required), field<&R::line_index>("lineIndex", Presence::Required),
       field<&R::block_index>("blockIndex", Presence::Required),
       field<&R::message_id>("messageId", Presence::Default, Emit::SkipNone),
       field<&R::media_type>("mediaType", Presence::Required)});
  return schema;
}

// The media type is stated twice, here and inside the nested locator. Nothing in the schema ties
// the two values together, so whoever fills the record has to set both.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeDeferredImage>::schema() {
  using R = ch::ClaudeDeferredImage;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeDeferredImage",
      {field<&R::locator>("locator", Presence::Required), field<&R::media_type>("mediaType", Presence::Required),
       field<&R::estimated_byte_size>("estimatedByteSize", Presence::Required),
       field<&R::reason>("reason", Presence::Required)});
  return schema;
}

// Gives back the locator next to the image data, so an answer can be paired with the request it
// belongs to.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeHydratedImage>::schema() {
  using R = ch::ClaudeHydratedImage;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeHydratedImage",
      {field<&R::locator>("locator", Presence::Required), field<&R::src>("src", Presence::Required),
       field<&R::media_type>("mediaType", Presence::Required), field<&R::byte_size>("byteSize", Presence::Required)});
  return schema;
}

// The two image lists are plain vectors with no "none" state, which is why they use SkipEmpty
// where the optional members use SkipNone. As both have Presence::Default, a message without the
// keys can still be read, matching what SkipEmpty leaves out.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionMessage>::schema() {
  using R = ch::ClaudeSessionMessage;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionMessage",
      {field<&R::id>("id", Presence::Required), field<&R::role>("role", Presence::Required),
       field<&R::text>("text", Presence::Required),
       field<&R::images>("images", Presence::Default, Emit::SkipEmpty),
       field<&R::deferred_images>("deferredImages", Presence::Default, Emit::SkipEmpty),
       field<&R::timestamp>("timestamp", Presence::Default, Emit::SkipNone),
       field<&R::kind>("kind", Presence::Required),
       field<&R::tool_type>("toolType", Presence::Default, Emit::SkipNone),
       field<&R::title>("title", Presence::Default, Emit::SkipNone),
       field<&R::tool_input>("toolInput", Presence::Default, Emit::SkipNone),
       field<&R::tool_output>("toolOutput", Presence::Default, Emit::SkipNone),
       field<&R::status>("status", Presence::Default, Emit::SkipNone)});
  return schema;
}

// Unlike the records above, these fields name neither a presence nor an emit rule, so they follow
// the defaults of field(). A change of those defaults in the codec therefore shows up here, and in
// the limit of ListSessionsParams, while the fields that spell out both rules stay as they are.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionUsage>::schema() {
  using R = ch::ClaudeSessionUsage;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionUsage", {field<&R::input_tokens>("inputTokens"), field<&R::output_tokens>("outputTokens"),
                             field<&R::cache_creation_input_tokens>("cacheCreationInputTokens"),
                             field<&R::cache_read_input_tokens>("cacheReadInputTokens")});
  return schema;
}

// The message list is required even when it is empty; usage is marked to be skipped as a whole
// when the optional holds nothing.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionLoadResult>::schema() {
  using R = ch::ClaudeSessionLoadResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionLoadResult", {field<&R::messages>("messages", Presence::Required),
                                  field<&R::usage>("usage", Presence::Default, Emit::SkipNone)});
  return schema;
}

// Both code and reason are written. In a diagnostic made by build_scan_diagnostic they carry the
// same text, since the reason is taken from the name table of the code.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionScanDiagnostic>::schema() {
  using R = ch::ClaudeSessionScanDiagnostic;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionScanDiagnostic",
      {field<&R::code>("code", Presence::Required), field<&R::reason>("reason", Presence::Required),
       field<&R::physical_path>("physicalPath", Presence::Required),
       field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone),
       field<&R::cwd>("cwd", Presence::Default, Emit::SkipNone)});
  return schema;
}

// The required keys are those a finished scan can fill for any transcript it accepts, with
// timestamps falling back to the time of the scan. The folder, the size and the modification time
// can be missing, so they are optional. The summary takes over a subset: the display id, physical
// path, project folder, modification time and source health stay behind in the fact.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeSessionSourceFact>::schema() {
  using R = ch::ClaudeSessionSourceFact;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeSessionSourceFact",
      {field<&R::canonical_session_id>("canonicalSessionId", Presence::Required),
       field<&R::display_session_id>("displaySessionId", Presence::Required),
       field<&R::physical_path>("physicalPath", Presence::Required),
       field<&R::claude_project_dir>("claudeProjectDir", Presence::Default, Emit::SkipNone),
       field<&R::cwd>("cwd", Presence::Default, Emit::SkipNone),
       field<&R::parent_session_id>("parentSessionId", Presence::Default, Emit::SkipNone),
       field<&R::first_real_user_message>("firstRealUserMessage", Presence::Default, Emit::SkipNone),
       field<&R::updated_at>("updatedAt", Presence::Required), field<&R::created_at>("createdAt", Presence::Required),
       field<&R::message_count>("messageCount", Presence::Required),
       field<&R::file_size_bytes>("fileSizeBytes", Presence::Default, Emit::SkipNone),
       field<&R::file_mtime_ms>("fileMtimeMs", Presence::Default, Emit::SkipNone),
       field<&R::source_health>("sourceHealth", Presence::Required),
       field<&R::attribution_status>("attributionStatus", Presence::Default, Emit::SkipNone),
       field<&R::attribution_reason>("attributionReason", Presence::Default, Emit::SkipNone),
       field<&R::subagent_type>("subagentType", Presence::Default, Emit::SkipNone)});
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeForkThread>::schema() {
  using R = ch::ClaudeForkThread;
  static const RecordSchema schema =
      make_record_schema<R>("ClaudeForkThread", {field<&R::id>("id", Presence::Required)});
  return schema;
}

// The thread is a nested object with its own schema, not a bare string, so its id ends up one
// level deeper than sessionId.
const RecordSchema& tolvex::types::RecordTraits<ch::ClaudeForkResult>::schema() {
  using R = ch::ClaudeForkResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeForkResult",
      {field<&R::thread>("thread", Presence::Required), field<&R::session_id>("sessionId", Presence::Required)});
  return schema;
}

namespace tolvex::engine::claude_history {

// Uses the enumerator's number as an index into the name table: CwdOutsideAttributionScope is 3
// and gives "cwd-outside-attribution-scope". The index is not range-checked, so the code must be a
// declared enumerator and the table must keep the order of the enum. The view points at static
// storage and needs no copy to outlive the call.
std::string_view diagnostic_code_text(ClaudeSessionScanDiagnosticCode code) {
  return types::EnumTraits<ClaudeSessionScanDiagnosticCode>::names[static_cast<std::size_t>(code)];
}

// The two optionals are taken by value and moved into the record, so a caller that still needs its
// id or cwd passes a copy, as the scan does when it reports more than one diagnostic for a file.
ClaudeSessionScanDiagnostic build_scan_diagnostic(ClaudeSessionScanDiagnosticCode code,
                                                  const std::filesystem::path& path,
                                                  std::optional<std::string> session_id,
                                                  std::optional<std::string> cwd) {
  return ClaudeSessionScanDiagnostic{.code = code,
                                     .reason = std::string(diagnostic_code_text(code)),
                                     .physical_path = path_text(path),
                                     .session_id = std::move(session_id),
                                     .cwd = std::move(cwd)};
}

// Callable on an rvalue only, because it moves strings out of the fact: the outcome should not be
// read for them afterwards. A caller holding a shared or cached outcome has to copy the fact
// first. The diagnostics are not carried over, so an outcome without a fact gives none, whatever
// the reason was.
std::optional<ClaudeSessionSummary> ClaudeSessionScanOutcome::into_summary() && {
  if (!fact) return std::nullopt;
  auto& f = *fact;
  ClaudeSessionSummary s;
  // Copied, not moved, because the fallback title below still reads the id from the fact.
  s.session_id = f.canonical_session_id;
  if (f.first_real_user_message) {
    s.first_message = std::move(*f.first_real_user_message);
  } else {
    // A title for a session whose user messages gave no text: the id "0123456789ab" becomes
    // "Session 01234567". The cut counts Unicode scalars, not bytes, so it cannot split a
    // multi-byte character, and it adds no ellipsis as truncate in the scan does.
    s.first_message = "Session " + std::string(unicode::truncate_scalars(f.canonical_session_id, 8));
  }
  s.updated_at = f.updated_at;
  s.created_at = f.created_at;
  s.message_count = f.message_count;
  s.file_size_bytes = f.file_size_bytes;
  s.cwd = std::move(f.cwd);
  s.attribution_status = std::move(f.attribution_status);
  s.attribution_reason = std::move(f.attribution_reason);
  s.parent_session_id = std::move(f.parent_session_id);
  s.subagent_type = std::move(f.subagent_type);
  return s;
}

// Only the thread id carries the prefix: for "abc" the thread is "claude:abc" while the session id
// stays "abc". Code that looks up a transcript by id needs the bare form.
ClaudeForkResult fork_result(const std::string& new_id) {
  return ClaudeForkResult{.thread = {.id = "claude:" + new_id}, .session_id = new_id};
}

}  // namespace tolvex::engine::claude_history

#include "engine/claude_history/params.h"

// The path is required, while the limit names no presence and follows the default of field(). The
// listing itself accepts an absent limit and then uses kDefaultSessionLimit.
const RecordSchema& tolvex::types::RecordTraits<ch::ListSessionsParams>::schema() {
  using R = ch::ListSessionsParams;
  static const RecordSchema schema = make_record_schema<R>(
      "ListSessionsParams",
      {field<&R::workspace_path>("workspacePath", Presence::Required), field<&R::limit>("limit")});
  return schema;
}

// Both keys are required: the session id does not stand alone but comes with the workspace path.
const RecordSchema& tolvex::types::RecordTraits<ch::SessionParams>::schema() {
  using R = ch::SessionParams;
  static const RecordSchema schema = make_record_schema<R>(
      "SessionParams", {field<&R::workspace_path>("workspacePath", Presence::Required),
                        field<&R::session_id>("sessionId", Presence::Required)});
  return schema;
}

// The locator is a nested record, and its field is the one parameter here read under
// ParamRule::Raw. Keep that mark when editing the line, since dropping it puts the locator under
// the default rule for parameters.
const RecordSchema& tolvex::types::RecordTraits<ch::HydrateParams>::schema() {
  using R = ch::HydrateParams;
  static const RecordSchema schema = make_record_schema<R>(
      "HydrateParams", {field<&R::workspace_path>("workspacePath", Presence::Required),
                        field<&R::locator>("locator", Presence::Required).read_as(ParamRule::Raw)});
  return schema;
}

// Names the message as well as the session, and all three keys are required, so a request cannot
// leave the fork point open.
const RecordSchema& tolvex::types::RecordTraits<ch::ForkFromMessageParams>::schema() {
  using R = ch::ForkFromMessageParams;
  static const RecordSchema schema = make_record_schema<R>(
      "ForkFromMessageParams", {field<&R::workspace_path>("workspacePath", Presence::Required),
                                field<&R::session_id>("sessionId", Presence::Required),
                                field<&R::message_id>("messageId", Presence::Required)});
  return schema;
}
