/*
 * Ties the members of the four history records to their camelCase JSON keys. Each schema() builds
 * its table once and hands out a reference to it, and the table also says which keys are required
 * and which are left out when their optional is empty. A member added to a record in records.h
 * needs a line here to take part in the JSON.
 */
#include "engine/gemini_history/records.h"

namespace {
using namespace tolvex::types;
using namespace tolvex::engine::gemini_history;
}  // namespace

// The session id is the one required key. A summary with none of its optionals set is written with
// sessionId, firstMessage, updatedAt, createdAt and messageCount only.
const RecordSchema& RecordTraits<GeminiSessionSummary>::schema() {
  using R = GeminiSessionSummary;
  // A function-local static is built on the first call, under the language's thread-safe
  // initialization, so the returned reference stays valid for later callers.
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiSessionSummary",
      {
          field<&R::session_id>("sessionId", Presence::Required),
          field<&R::first_message>("firstMessage"),
          field<&R::updated_at>("updatedAt"),
          field<&R::created_at>("createdAt"),
          field<&R::message_count>("messageCount"),
          field<&R::file_size_bytes>("fileSizeBytes", Presence::Default, Emit::SkipNone),
          field<&R::engine>("engine", Presence::Default, Emit::SkipNone),
          field<&R::canonical_session_id>("canonicalSessionId", Presence::Default, Emit::SkipNone),
          field<&R::attribution_status>("attributionStatus", Presence::Default, Emit::SkipNone),
      });
  return schema;
}

// Only id, role and kind are required; text is not. A plain message without images, timestamp or
// tool data is written with just id, role, text and kind.
const RecordSchema& RecordTraits<GeminiSessionMessage>::schema() {
  using R = GeminiSessionMessage;
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiSessionMessage",
      {
          field<&R::id>("id", Presence::Required),
          field<&R::role>("role", Presence::Required),
          field<&R::text>("text"),
          field<&R::images>("images", Presence::Default, Emit::SkipNone),
          field<&R::timestamp>("timestamp", Presence::Default, Emit::SkipNone),
          field<&R::kind>("kind", Presence::Required),
          field<&R::tool_type>("toolType", Presence::Default, Emit::SkipNone),
          field<&R::title>("title", Presence::Default, Emit::SkipNone),
          field<&R::tool_input>("toolInput", Presence::Default, Emit::SkipNone),
          field<&R::tool_output>("toolOutput", Presence::Default, Emit::SkipNone),
      });
  return schema;
}

// No count carries SkipNone, so an absent one is written as null and the reader still finds all
// four keys.
const RecordSchema& RecordTraits<GeminiSessionUsage>::schema() {
  using R = GeminiSessionUsage;
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiSessionUsage", {
                                field<&R::input_tokens>("inputTokens"),
                                field<&R::output_tokens>("outputTokens"),
                                field<&R::cache_creation_input_tokens>("cacheCreationInputTokens"),
                                field<&R::cache_read_input_tokens>("cacheReadInputTokens"),
                            });
  return schema;
}

// With SkipNone a chat without usage has no usage key at all, which keeps it distinct from a usage
// object whose counts are null.
const RecordSchema& RecordTraits<GeminiSessionLoadResult>::schema() {
  using R = GeminiSessionLoadResult;
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiSessionLoadResult", {
                                     field<&R::messages>("messages"),
                                     field<&R::usage>("usage", Presence::Default, Emit::SkipNone),
                                 });
  return schema;
}
