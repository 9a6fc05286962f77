/*
 * Ties the command records to their JSON form. Each schema pairs a struct member with its
 * camelCase key and says how the key may be absent, and the request id gets a codec of its own
 * because it may hold either of two JSON types. Schemas and codec are function-local statics,
 * built on first use and then shared by reference, so they must stay unmodified.
 */
#include "codex_commands/command_params.h"

#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::types {

namespace {

// The codec callbacks receive untyped pointers; these casts hold only because the codec is
// registered for RequestId alone.
nlohmann::json& request_id_slot(void* out) { return static_cast<codex_commands::RequestId*>(out)->value; }
const nlohmann::json& request_id_of(const void* in) { return static_cast<const codex_commands::RequestId*>(in)->value; }

// Booleans, null, arrays and objects are refused before anything is stored, so a failed read
// leaves the slot as it was.
ReadStatus request_id_read_value(const Codec& c, const nlohmann::json& v, void* out) {
  if (!v.is_number() && !v.is_string()) return read_failure(invalid_type(found_text(v), c.expecting));
  request_id_slot(out) = v;
  return {};
}
// The first character after the spaces settles the type: a quote starts a string, a minus or digit
// starts a number. So 17 and "17" both pass this check, while true or { is reported as a type
// mismatch. parse_any then reads the value itself.
ReadStatus request_id_read_text(const Codec& c, TextReader& r, void* out) {
  auto next = r.skip_space();
  if (!next || (*next != '"' && *next != '-' && (*next < '0' || *next > '9'))) return read_failure(r.type_mismatch(c.expecting));
  return r.parse_any(request_id_slot(out));
}
// Written from the stored JSON, so an id read as 7 goes out as 7 and one read as "7" keeps its
// quotes.
void request_id_write(const Codec&, JsonWriter& w, const void* in) { w.json_value(request_id_of(in)); }
void request_id_to_value(const Codec&, const void* in, nlohmann::json& out) { out = request_id_of(in); }

}  // namespace

const Codec& CodecFor<codex_commands::RequestId>::get() {
  // The initialiser is positional: the text reader comes before the value reader, then the writer
  // and the conversion to a value.
  static const Codec codec{"a number or a string", &request_id_read_text, &request_id_read_value, &request_id_write,
                           &request_id_to_value};
  return codec;
}

const RecordSchema& RecordTraits<codex_commands::SendMessageParams>::schema() {
  using P = codex_commands::SendMessageParams;
  // The collaboration mode is a raw json member that starts as null, and send_user_message treats
  // null as no mode requested. The other optional members keep absence apart from an empty string.
  static const RecordSchema schema = make_record_schema<P>(
      "SendMessageParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::text>("text", Presence::Required), field<&P::model>("model", Presence::Nullable),
       field<&P::effort>("effort", Presence::Nullable), field<&P::access_mode>("accessMode", Presence::Nullable),
       field<&P::images>("images", Presence::Nullable),
       field<&P::collaboration_mode>("collaborationMode", Presence::Default),
       field<&P::preferred_language>("preferredLanguage", Presence::Nullable),
       field<&P::custom_spec_root>("customSpecRoot", Presence::Nullable),
       field<&P::resume_source>("resumeSource", Presence::Nullable),
       field<&P::resume_turn_id>("resumeTurnId", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::StartThreadParams>::schema() {
  using P = codex_commands::StartThreadParams;
  // A null autoSession skips both the check and the recording in start_thread.
  static const RecordSchema schema = make_record_schema<P>(
      "StartThreadParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::auto_session>("autoSession", Presence::Default),
                            field<&P::provider_profile_id>("providerProfileId", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::ThreadParams>::schema() {
  using P = codex_commands::ThreadParams;
  // Shared by resume_thread and archive_thread, so a change here alters both commands.
  static const RecordSchema schema = make_record_schema<P>(
      "ThreadParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::TurnInterruptParams>::schema() {
  using P = codex_commands::TurnInterruptParams;
  // The turn id is required because the interrupt names one exact turn as well as its thread.
  static const RecordSchema schema = make_record_schema<P>(
      "TurnInterruptParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::turn_id>("turnId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::ForkParams>::schema() {
  using P = codex_commands::ForkParams;
  // The message id and the four target and count fields are alternative ways to describe the fork
  // point; fork_thread gathers them into one RewindTarget. A missing providerProfileId means the
  // fork stays with the provider of the source thread.
  static const RecordSchema schema = make_record_schema<P>(
      "ForkParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::message_id>("messageId", Presence::Nullable),
       field<&P::provider_profile_id>("providerProfileId", Presence::Nullable),
       field<&P::target_user_turn_index>("targetUserTurnIndex", Presence::Nullable),
       field<&P::target_user_message_text>("targetUserMessageText", Presence::Nullable),
       field<&P::target_user_message_occurrence>("targetUserMessageOccurrence", Presence::Nullable),
       field<&P::local_user_message_count>("localUserMessageCount", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::WorkspaceOnlyParams>::schema() {
  using P = codex_commands::WorkspaceOnlyParams;
  // Read by the account, model list, collaboration mode list and login commands alike, so a
  // required field added here would be demanded of all of them.
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceOnlyParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::McpStatusParams>::schema() {
  using P = codex_commands::McpStatusParams;
  // Cursor and limit are passed along as explicit nulls when unset.
  static const RecordSchema schema = make_record_schema<P>(
      "McpStatusParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                          field<&P::cursor>("cursor", Presence::Nullable), field<&P::limit>("limit", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::RespondParams>::schema() {
  using P = codex_commands::RespondParams;
  // The request id and the result are marked Raw, and the id has its own message. The result is
  // held as plain json because its shape depends on what was asked; the command inspects it only
  // for an "answers" key.
  static const RecordSchema schema = make_record_schema<P>(
      "RespondParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required),
       field<&P::request_id>("requestId", Presence::Required).read_as(ParamRule::Raw, "missing requestId"),
       field<&P::result>("result", Presence::Required).read_as(ParamRule::Raw),
       field<&P::thread_id>("threadId", Presence::Nullable),
       field<&P::turn_id>("turnId", Presence::Nullable)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::SetTitleParams>::schema() {
  using P = codex_commands::SetTitleParams;
  // No rule about the title's content is set here; the command passes the text on as it came.
  static const RecordSchema schema = make_record_schema<P>(
      "SetTitleParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::thread_id>("threadId", Presence::Required),
       field<&P::title>("title", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::RenameTitleParams>::schema() {
  using P = codex_commands::RenameTitleParams;
  // Both ids are strings, so swapping the two members would still compile and would rename in the
  // wrong direction.
  static const RecordSchema schema = make_record_schema<P>(
      "RenameTitleParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::old_thread_id>("oldThreadId", Presence::Required),
                            field<&P::new_thread_id>("newThreadId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::DeleteSessionParams>::schema() {
  using P = codex_commands::DeleteSessionParams;
  // The id is only required to be present here; trimming and the check for path-like text are done
  // by the command.
  static const RecordSchema schema = make_record_schema<P>(
      "DeleteSessionParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::session_id>("sessionId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::DeleteSessionsParams>::schema() {
  using P = codex_commands::DeleteSessionsParams;
  // An empty list is not refused by the command, which answers it with empty results.
  static const RecordSchema schema = make_record_schema<P>(
      "DeleteSessionsParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                               field<&P::session_ids>("sessionIds", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::SessionDeleted>::schema() {
  using R = codex_commands::SessionDeleted;
  // Fields are listed in the byte order of their keys; "deleted" precedes "deletedCount" because
  // it is the shorter of two equal beginnings. A new key has to be inserted at its sorted place.
  static const RecordSchema schema = make_record_schema<R>(
      "SessionDeleted", {field<&R::archived_before_delete>("archivedBeforeDelete", Presence::Required),
                         field<&R::deleted>("deleted", Presence::Required),
                         field<&R::deleted_count>("deletedCount", Presence::Required),
                         field<&R::method>("method", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::SessionDeleteResult>::schema() {
  using R = codex_commands::SessionDeleteResult;
  // The same byte order as the single delete's answer, with "error" falling between "deletedCount"
  // and "method", and "sessionId" last. The error is the one optional member and is listed without
  // a Presence.
  static const RecordSchema schema = make_record_schema<R>(
      "SessionDeleteResult", {field<&R::archived_before_delete>("archivedBeforeDelete", Presence::Required),
                              field<&R::deleted>("deleted", Presence::Required),
                              field<&R::deleted_count>("deletedCount", Presence::Required),
                              field<&R::error>("error"),
                              field<&R::method>("method", Presence::Required),
                              field<&R::session_id>("sessionId", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::SessionsDeleted>::schema() {
  using R = codex_commands::SessionsDeleted;
  // Holds one result for each outcome the batch delete reports, in the order reported.
  static const RecordSchema schema =
      make_record_schema<R>("SessionsDeleted", {field<&R::results>("results", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<codex_commands::LoginCanceled>::schema() {
  using R = codex_commands::LoginCanceled;
  // Carries the boolean that the cancel of the workspace's login returned.
  static const RecordSchema schema =
      make_record_schema<R>("LoginCanceled", {field<&R::canceled>("canceled", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
