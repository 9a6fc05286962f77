#pragma once
// The daemon's side of the web service functions: its own runtime, started
// with the request's port or the settings' one.

#include <memory>

#include "remote_backend/web_service.h"

namespace tolvex::daemon {

class DaemonState;

remote_backend::WebServiceControl daemon_web_service_control(std::weak_ptr<DaemonState> state);

}  // namespace tolvex::daemon
