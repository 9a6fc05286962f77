#include "event_sink/event_sink.h"

#include "types/json_writer.h"

namespace tolvex::event_sink {

void append_json(std::string& out, const AppServerEvent& event) {
  // A batch of a streaming turn holds many small messages: write each into
  // the batch's text at once.
  types::JsonWriter writer(types::JsonForm::Answer);
  types::codec_of<AppServerEvent>().write(types::codec_of<AppServerEvent>(), writer, &event);
  out += writer.take();
}

}  // namespace tolvex::event_sink

using tolvex::event_sink::AppServerEvent;
using tolvex::event_sink::TerminalExit;
using tolvex::event_sink::TerminalOutput;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<AppServerEvent>::schema() {
  static const RecordSchema schema = make_record_schema<AppServerEvent>(
      "AppServerEvent",
      {field<&AppServerEvent::workspace_id>("workspace_id"), field<&AppServerEvent::message>("message")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<TerminalOutput>::schema() {
  using R = TerminalOutput;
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
