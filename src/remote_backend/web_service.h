#pragma once
// The web service's three functions, bound once for both programs:
// start_web_server, stop_web_server and get_web_server_status. The daemon
// runs the service itself (its WebServiceControl is filled by the daemon
// program); the desktop forwards each to the daemon over its connection,
// starting a local daemon once when a loopback one cannot be reached.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/answer.h"
#include "core/result.h"
#include "remote_backend/remote_state.h"
#include "types/json_codec.h"

namespace tolvex::command_registry {
class Binder;
}
namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::remote_backend {

struct StartWebServerParams {
  std::optional<std::uint16_t> port;
  std::optional<std::string> token;  // as given, not trimmed
};

// The web service's state, members in name order. A status that could not be
// read (the application or the daemon going away) holds only "running",
// "lastError" and a null token.
struct WebServerStatus {
  std::optional<std::vector<std::string>> addresses;
  std::optional<std::string> last_error;
  std::optional<std::string> rpc_endpoint;
  bool running = false;
  std::optional<std::string> token_warning;
  std::optional<std::string> web_access_token;
  std::optional<std::uint16_t> web_port;
};

// Each answers the status after it. The desktop's pass the daemon's answer on
// as it came.
struct WebServiceControl {
  using Answer = command_registry::AnswerOf<WebServerStatus>;
  std::function<Result<Answer>(const StartWebServerParams&)> start;
  std::function<Result<Answer>()> stop;
  std::function<Answer()> status;
};

Status register_web_service(command_registry::Binder& binder, WebServiceControl control);

// The desktop's: over call_remote_web_service. `state` is null while the
// application state is not loaded.
WebServiceControl desktop_web_service_control(std::shared_ptr<const RemoteState> state,
                                              std::shared_ptr<event_sink::FrontendEmitter> emitter);

// Forwards one method; when the daemon cannot be reached (or the link
// broke) a loopback daemon is started and the call made once more.
Result<nlohmann::json> call_remote_web_service(const RemoteState& state,
                                               const std::shared_ptr<event_sink::FrontendEmitter>& emitter,
                                               std::string_view method, const nlohmann::json& params);

// What get_web_server_status answers when the daemon gives no status.
WebServerStatus substitute_web_server_status(const RemoteState& state, const std::string& error);

}  // namespace tolvex::remote_backend

TOLVEX_DECLARE_RECORD(tolvex::remote_backend::StartWebServerParams);

TOLVEX_DECLARE_RECORD(tolvex::remote_backend::WebServerStatus);
