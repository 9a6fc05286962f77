#pragma once
// The web service's controller: starts, stops and reports the one server the
// daemon may run, on the daemon's socket thread. Callers hold the runtime's
// lock (DaemonState::web_service) for the whole call; a stop waits up to
// kWebStopTimeout for the server's idle connections and relays to close, so
// it runs on the blocking pool, never on the socket thread.
//
//   auto status = state.web_service.with([&](WebServiceRuntime& rt) { return start_web_service(rt, 0, token); });

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bin/tolvex_daemon/server/daemon_state.h"
#include "core/deadline.h"
#include "core/result.h"
#include "remote_backend/web_service.h"

namespace tolvex::daemon::web {

inline const core::NamedTimeout kWebStopTimeout{"web_service.stop", std::chrono::seconds(3)};
// A token shorter than this still starts the service, with a warning.
inline constexpr std::size_t kMinWebTokenLength = 16;
inline constexpr std::string_view kTokenTooShort = "WEB_SERVICE_TOKEN_TOO_SHORT:16";
// Any routable address: a UDP connect to it only picks the outgoing interface.
inline constexpr std::string_view kLanProbeTarget = "192.0.2.1";

// The status record of the three methods; "lastError" and "tokenWarning" only
// when there is one.
using remote_backend::WebServerStatus;
Result<WebServerStatus> start_web_service(WebServiceRuntime& runtime, std::uint16_t port,
                                          const std::optional<std::string>& token);
WebServerStatus stop_web_service(WebServiceRuntime& runtime);
WebServerStatus web_service_status(WebServiceRuntime& runtime);

// Lets go of a running server without waiting (the daemon going away, its
// socket thread stopped already).
void release_web_service(WebServiceRuntime& runtime);

// How many HTTP connections the web service holds at once before it closes
// the oldest idle one for a new one: a quarter of the process's descriptor
// limit, so the RPC port, the daemon's files and its children keep the rest.
std::size_t web_connection_limit();

// Trimmed of Unicode white space; nothing when empty.
std::optional<std::string> normalize_token(const std::optional<std::string>& token);

// "http://127.0.0.1:<port>" and "http://localhost:<port>", a specific bound
// address as itself, and for all interfaces the address the machine reaches
// `probe_target` from; sorted, without duplicates.
std::vector<std::string> build_access_addresses(std::uint16_t port, std::string_view bound_ip,
                                                std::string_view probe_target = kLanProbeTarget);

}  // namespace tolvex::daemon::web
