#include "event_sink/event_sink.h"

namespace tolvex::event_sink {

nlohmann::ordered_json to_json(const AppServerEvent& event) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["workspace_id"] = event.workspace_id;
  out["message"] = nlohmann::ordered_json::parse(event.message.dump());
  return out;
}

void append_json(std::string& out, const AppServerEvent& event) {
  out += "{\"workspace_id\":";
  out += nlohmann::json(event.workspace_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"message\":";
  out += event.message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
