#include "remote_backend/web_service.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "remote_backend/daemon_control.h"
#include "remote_backend/remote_backend.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::remote_backend::StartWebServerParams>::schema() {
  using R = tolvex::remote_backend::StartWebServerParams;
  static const RecordSchema schema = make_record_schema<R>(
      "StartWebServerParams",
      {field<&R::port>("port").read_as(ParamRule::Ranged), field<&R::token>("token")});
  return schema;
}

namespace tolvex::remote_backend {

using nlohmann::json;
using command_registry::NoParams;

Status register_web_service(command_registry::Binder& binder, WebServiceControl control) {
  auto shared = std::make_shared<const WebServiceControl>(std::move(control));
  TRY((binder.bind<StartWebServerParams, json>(
      "start_web_server", [shared](const StartWebServerParams& params) { return shared->start(params); })));
  TRY((binder.bind<NoParams, json>("stop_web_server", [shared]() { return shared->stop(); })));
  TRY((binder.bind<NoParams, json>("get_web_server_status", [shared]() { return shared->status(); })));
  return {};
}

Result<json> call_remote_web_service(const RemoteState& state, const std::shared_ptr<event_sink::FrontendEmitter>& emitter,
                                     std::string_view method, const json& params) {
  auto first = call_remote(state, emitter, method, params);
  if (first) return first;
  // Only an unreachable daemon is worth starting one; its own refusals are answers.
  if (first.error().kind() != ErrorKind::Disconnected) return first;
  auto started = maybe_start_local_daemon_for_remote(state);
  if (!started) return Err(std::string(first.error()) + ". " + std::string(started.error()));
  if (!*started) return first;
  return call_remote(state, emitter, method, params);
}

json substitute_web_server_status(const RemoteState& state, const std::string& error) {
  auto settings = state.app_settings.get();
  json status = json::object();
  status["addresses"] = json::array();
  status["lastError"] = error;
  status["rpcEndpoint"] = settings.remote_backend_host;
  status["running"] = false;
  status["webAccessToken"] = nullptr;
  status["webPort"] = settings.web_service_port;
  return status;
}

WebServiceControl desktop_web_service_control(std::shared_ptr<const RemoteState> state,
                                              std::shared_ptr<event_sink::FrontendEmitter> emitter) {
  WebServiceControl control;
  control.start = [state, emitter](const StartWebServerParams& params) -> Result<json> {
    auto loaded = TRY(command_registry::loaded(state));
    json forwarded = json::object();
    forwarded["port"] = params.port ? json(*params.port) : json(nullptr);
    forwarded["token"] = params.token ? json(*params.token) : json(nullptr);
    return call_remote_web_service(*loaded, emitter, "start_web_server", forwarded);
  };
  control.stop = [state, emitter]() -> Result<json> {
    auto loaded = TRY(command_registry::loaded(state));
    return call_remote_web_service(*loaded, emitter, "stop_web_server", json::object());
  };
  control.status = [state, emitter]() -> json {
    if (!state) return json{{"lastError", "the application state is not loaded"}, {"running", false}};
    auto answer = call_remote_web_service(*state, emitter, "get_web_server_status", json::object());
    if (answer) return std::move(*answer);
    return substitute_web_server_status(*state, answer.error());
  };
  return control;
}

}  // namespace tolvex::remote_backend
