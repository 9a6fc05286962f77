/*
 * Builds the daemon's state around the loaded AppState and fills in a stopped web service from the
 * configuration and saved settings. The listen address is copied here, so a requested port 0 must
 * already be replaced by the bound one.
 */
#include "bin/tolvex_daemon/server/daemon_state.h"

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_events.h"

namespace tolvex::daemon {

DaemonState::DaemonState(std::shared_ptr<state::AppState> app, const DaemonConfig& config,
                         std::shared_ptr<DaemonEventSink> sink)
    : event_sink(std::move(sink)), app_(std::move(app)) {
  auto port = app_->app_settings.with([](const types::AppSettings& s) { return s.web_service_port; });
  web_service.set(WebServiceRuntime{
      .running = nullptr,
      .rpc_endpoint = config.listen,
      .token = config.token,
      .listen_ip = config.web_listen,
      .any_port = config.web_any_port,
      .last_error = std::nullopt,
      .configured_port = port == 0 ? kDefaultWebServicePort : port,
  });
}

const std::filesystem::path& DaemonState::data_dir() const { return app_->data_dir(); }

}  // namespace tolvex::daemon
