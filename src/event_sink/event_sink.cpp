#include "event_sink/event_sink.h"

namespace tolvex::event_sink {

nlohmann::ordered_json to_json(const AppServerEvent& event) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["workspace_id"] = event.workspace_id;
  out["message"] = nlohmann::ordered_json::parse(event.message.dump());
  return out;
}

void append_json(std::string& out, const AppServerEvent& event) {
  // Serialised straight into `out`: a batch of a streaming turn holds many
  // small messages, and a temporary string per message doubles the work.
  using Serializer = nlohmann::detail::serializer<nlohmann::json>;
  Serializer serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                        nlohmann::json::error_handler_t::replace);
  out += "{\"workspace_id\":";
  serializer.dump(nlohmann::json(event.workspace_id), false, false, 0);
  out += ",\"message\":";
  serializer.dump(event.message, false, false, 0);
  out += '}';
}

nlohmann::ordered_json to_json(const TerminalOutput& output) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["workspaceId"] = output.workspace_id;
  out["terminalId"] = output.terminal_id;
  out["data"] = output.data;
  if (output.seq) out["seq"] = *output.seq;
  if (output.session_id) out["sessionId"] = *output.session_id;
  return out;
}

Status emit_json(FrontendEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload) {
  return emitter.emit(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Status emit_json(FrontendEmitter& emitter, std::string_view event, const nlohmann::json& payload) {
  return emitter.emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tolvex::event_sink
