#include "bin/tolvex_daemon/server/web_methods.h"

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/web/runtime.h"

namespace tolvex::daemon {

using nlohmann::json;

remote_backend::WebServiceControl daemon_web_service_control(std::weak_ptr<DaemonState> weak) {
  auto locked = [weak]() -> Result<std::shared_ptr<DaemonState>> {
    auto state = weak.lock();
    if (!state) return Err("daemon is shutting down");
    return state;
  };
  remote_backend::WebServiceControl control;
  using Answer = remote_backend::WebServiceControl::Answer;
  control.start = [locked](const remote_backend::StartWebServerParams& params) -> Result<Answer> {
    auto state = TRY(locked());
    // The settings' port is read under their own lock, released before the
    // runtime's is taken.
    // A saved 0 stands for the default port; only a start that asks for 0
    // may get the system's choice (--web-any-port).
    std::uint16_t port = params.port ? *params.port
                                     : state->app().app_settings.with(
                                           [](const types::AppSettings& s) { return s.web_service_port; });
    if (!params.port && port == 0) port = kDefaultWebServicePort;
    return TRY(state->web_service.with(
        [&](WebServiceRuntime& runtime) { return web::start_web_service(runtime, port, params.token); }));
  };
  control.stop = [locked]() -> Result<Answer> {
    auto state = TRY(locked());
    return state->web_service.with([](WebServiceRuntime& runtime) { return web::stop_web_service(runtime); });
  };
  control.status = [locked]() -> Answer {
    auto state = locked();
    if (!state) return remote_backend::WebServerStatus{.last_error = state.error()};
    return (*state)->web_service.with([](WebServiceRuntime& runtime) { return web::web_service_status(runtime); });
  };
  return control;
}

}  // namespace tolvex::daemon
