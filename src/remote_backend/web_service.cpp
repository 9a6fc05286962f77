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

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::remote_backend::WebServerStatus>::schema() {
  using R = tolvex::remote_backend::WebServerStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "WebServerStatus", {field<&R::addresses>("addresses", Presence::Default, Emit::SkipNone),
                          field<&R::last_error>("lastError", Presence::Default, Emit::SkipNone),
                          field<&R::rpc_endpoint>("rpcEndpoint", Presence::Default, Emit::SkipNone),
                          field<&R::running>("running"),
                          field<&R::token_warning>("tokenWarning", Presence::Default, Emit::SkipNone),
                          field<&R::web_access_token>("webAccessToken"),
                          field<&R::web_port>("webPort", Presence::Default, Emit::SkipNone)});
  return schema;
}

namespace tolvex::remote_backend {

using nlohmann::json;
using command_registry::NoParams;
using Answer = WebServiceControl::Answer;

Status register_web_service(command_registry::Binder& binder, WebServiceControl control) {
  auto shared = std::make_shared<const WebServiceControl>(std::move(control));
  TRY((binder.bind<StartWebServerParams, Answer>(
      "start_web_server", [shared](const StartWebServerParams& params) { return shared->start(params); })));
  TRY((binder.bind<NoParams, Answer>("stop_web_server", [shared]() { return shared->stop(); })));
  TRY((binder.bind<NoParams, Answer>("get_web_server_status", [shared]() { return shared->status(); })));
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

WebServerStatus substitute_web_server_status(const RemoteState& state, const std::string& error) {
  auto settings = state.app_settings.get();
  return WebServerStatus{.addresses = std::vector<std::string>{},
                         .last_error = error,
                         .rpc_endpoint = settings.remote_backend_host,
                         .web_port = settings.web_service_port};
}

WebServiceControl desktop_web_service_control(std::shared_ptr<const RemoteState> state,
                                              std::shared_ptr<event_sink::FrontendEmitter> emitter) {
  WebServiceControl control;
  control.start = [state, emitter](const StartWebServerParams& params) -> Result<Answer> {
    auto loaded = TRY(command_registry::loaded(state));
    json forwarded = json::object();
    forwarded["port"] = params.port ? json(*params.port) : json(nullptr);
    forwarded["token"] = params.token ? json(*params.token) : json(nullptr);
    return Answer::passed_on(TRY(call_remote_web_service(*loaded, emitter, "start_web_server", forwarded)));
  };
  control.stop = [state, emitter]() -> Result<Answer> {
    auto loaded = TRY(command_registry::loaded(state));
    return Answer::passed_on(TRY(call_remote_web_service(*loaded, emitter, "stop_web_server", json::object())));
  };
  control.status = [state, emitter]() -> Answer {
    if (!state) return WebServerStatus{.last_error = "the application state is not loaded"};
    auto answer = call_remote_web_service(*state, emitter, "get_web_server_status", json::object());
    if (answer) return Answer::passed_on(*answer);
    return substitute_web_server_status(*state, answer.error());
  };
  return control;
}

}  // namespace tolvex::remote_backend
