/*
 * Serialises app-server events to JSON text, one at a time, as the bare message or as a batch, and
 * defines the record schemas of events and terminal records. A deferred params member takes one of
 * two paths: it is spliced into the output while the message tree is walked, or, when
 * params_have_room_for() refuses it, merged into a copy of the event that is then written as a
 * plain tree. Single events and batches share write_event(), while append_message_json() makes the
 * same choice for the message alone. No state is shared between calls except the schemas, which
 * are built once.
 */
#include "event_sink/event_sink.h"

#include "types/json_writer.h"

namespace tolvex::event_sink {

namespace {

// "params" with the deferred member in its place: object keys are written in
// byte order.
void write_params_with(types::JsonWriter& writer, const nlohmann::json& params, const ParamsText& extra) {
  // Relies on the tree iterating its keys in sorted order. With members "a" and "c" and the extra
  // key "b", "b" is written when the loop reaches "c". The key must not be in params already, or
  // it would appear twice.
  writer.begin_object();
  bool written = false;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (!written && extra.key < it.key()) {
      writer.key(extra.key);
      writer.raw_value(extra.json);
      written = true;
    }
    writer.key(it.key());
    writer.json_value(it.value());
  }
  // Reached when the extra key sorts after every member, or when params is empty.
  if (!written) {
    writer.key(extra.key);
    writer.raw_value(extra.json);
  }
  writer.end_object();
}

// The message with a deferred member that has its place (see write_event).
void write_message_with(types::JsonWriter& writer, const nlohmann::json& message, const ParamsText& extra) {
  // Callers check params_have_room_for() first; a message without "params" would lose the extra
  // member here without notice.
  writer.begin_object();
  for (auto it = message.begin(); it != message.end(); ++it) {
    writer.key(it.key());
    if (it.key() == "params")
      write_params_with(writer, it.value(), extra);
    else
      writer.json_value(it.value());
  }
  writer.end_object();
}

void write_event(types::JsonWriter& writer, const AppServerEvent& event) {
  // The event is const, so the merge works on a copy. merge_params_text() clears params_text in
  // every case, so the nested call takes the codec path and the recursion is one level deep.
  if (event.params_text && !params_have_room_for(event.message, event.params_text->key)) {
    AppServerEvent merged = event;
    merge_params_text(merged);
    write_event(writer, merged);
    return;
  }
  if (!event.params_text) {
    types::codec_of<AppServerEvent>().write(types::codec_of<AppServerEvent>(), writer, &event);
    return;
  }
  // Written by hand because the schema does not know params_text; the keys and their order must
  // stay the same as in the AppServerEvent schema below.
  writer.begin_object();
  writer.key("workspace_id");
  writer.string_value(event.workspace_id);
  writer.key("message");
  write_message_with(writer, event.message, *event.params_text);
  writer.end_object();
}

}  // namespace

bool params_have_room_for(const nlohmann::json& message, std::string_view key) {
  if (!message.is_object()) return false;
  auto params = message.find("params");
  return params != message.end() && params->is_object() && !params->contains(key);
}

void append_json(std::string& out, const AppServerEvent& event) {
  types::JsonWriter writer(types::JsonForm::Answer);
  write_event(writer, event);
  out += writer.take();
}

void append_message_json(std::string& out, const AppServerEvent& event) {
  types::JsonWriter writer(types::JsonForm::Answer);
  if (event.params_text && params_have_room_for(event.message, event.params_text->key)) {
    write_message_with(writer, event.message, *event.params_text);
  } else if (event.params_text) {
    AppServerEvent merged = event;
    merge_params_text(merged);
    writer.json_value(merged.message);
  } else {
    writer.json_value(event.message);
  }
  out += writer.take();
}

void write_batch_json(std::string& out, const std::vector<AppServerEvent>& batch) {
  // The writer takes over the caller's buffer and the last line hands it back, so `out` holds no
  // usable text in between. An empty batch gives "[]".
  types::JsonWriter writer(types::JsonForm::Answer, std::move(out));
  writer.begin_array();
  for (const auto& event : batch) write_event(writer, event);
  writer.end_array();
  out = writer.take();
}

Status FrontendEmitter::emit_app_server_event(AppServerEvent event) {
  std::string payload;
  append_json(payload, event);
  return emit(kAppServerEventName, payload);
}

void merge_params_text(AppServerEvent& event) {
  if (!event.params_text) return;
  auto extra = std::move(*event.params_text);
  // Cleared before the checks, so each early return drops the member too; write_event() depends on
  // this to end its recursion.
  event.params_text.reset();
  if (!event.message.is_object()) return;
  auto params = event.message.find("params");
  if (params == event.message.end() || !params->is_object()) return;
  // When the text does not parse, a member already under that key stays unchanged.
  if (auto value = types::parse_json_text(extra.json)) (*params)[extra.key] = std::move(*value);
}

}  // namespace tolvex::event_sink

using tolvex::event_sink::AppServerEvent;
using tolvex::event_sink::TerminalExit;
using tolvex::event_sink::TerminalOutput;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<AppServerEvent>::schema() {
  // Built on the first call and shared from then on; initialising a local static is thread-safe.
  // params_text is left out on purpose of the field list, so the codec alone never writes it.
  static const RecordSchema schema = make_record_schema<AppServerEvent>(
      "AppServerEvent",
      {field<&AppServerEvent::workspace_id>("workspace_id"), field<&AppServerEvent::message>("message")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<TerminalOutput>::schema() {
  using R = TerminalOutput;
  // The order of the fields is the order of the keys in the text. An output without seq and
  // session id becomes {"workspaceId": "w", "terminalId": "t", "data": "x"}.
  static const RecordSchema schema = make_record_schema<R>(
      "TerminalOutput",
      {field<&R::workspace_id>("workspaceId"), field<&R::terminal_id>("terminalId"), field<&R::data>("data"),
       field<&R::seq>("seq", Presence::Default, Emit::SkipNone),
       field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<TerminalExit>::schema() {
  using R = TerminalExit;
  static const RecordSchema schema = make_record_schema<R>(
      "TerminalExit",
      {field<&R::workspace_id>("workspaceId"), field<&R::terminal_id>("terminalId"),
       field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone), field<&R::reason>("reason"),
       field<&R::exit_code>("exitCode", Presence::Default, Emit::SkipNone)});
  return schema;
}
