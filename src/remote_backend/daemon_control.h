#pragma once
// Starting, stopping and querying a tolvex_daemon on this machine, at the
// endpoint the settings name. Only loopback endpoints: nothing here starts or
// stops a process elsewhere. The daemon is not a managed child: it is spawned,
// let go, and afterwards known only by its endpoint and the processes that
// listen on its port.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "remote_backend/remote_state.h"
#include "types/json_io.h"


namespace tolvex::remote_backend {

inline const core::NamedTimeout kDaemonPollInterval{"remote_backend.daemon_poll_interval", std::chrono::milliseconds(100)};
inline constexpr int kDaemonPolls = 20;
// Bounds of the probes and of the tools run.
inline const core::NamedTimeout kReachabilityTimeout{"remote_backend.reachability", std::chrono::seconds(2)};
// Between SIGTERM and SIGKILL to a daemon being stopped (it flushes its ledger).
inline const core::NamedTimeout kDaemonStopGrace{"remote_backend.daemon_stop_grace", std::chrono::seconds(3)};
inline const core::NamedTimeout kDaemonToolTimeout{"remote_backend.daemon_tool", std::chrono::seconds(10)};

// The answer of start_daemon, stop_daemon and get_daemon_status.
struct DaemonControlStatus {
  bool running = false;
  std::string host;
  std::optional<std::string> last_error;  // left out when absent
};

// Names of the daemon's executable, in search order; the same names, in
// lower case, identify a daemon by its command line.
inline constexpr std::string_view kDaemonNames[] = {"tolvex_daemon", "ravik_daemon", "ravik-daemon"};

// Host and token as the settings hold them (host trimmed, default when blank).
std::pair<std::string, std::optional<std::string>> read_remote_host_and_token(const RemoteState& state);
// "127.0.0.1:", "localhost:" or "[::1]:" followed by something, any case.
bool is_local_loopback_host(std::string_view host);
std::optional<std::uint16_t> parse_port_from_host(std::string_view host);
bool is_host_reachable(const std::string& host);
// The folder of this executable, then PATH, for each name in turn.
std::optional<std::filesystem::path> resolve_daemon_binary();

// The three commands' bodies.
Result<DaemonControlStatus> start_local_daemon_for_remote(const RemoteState& state);
Result<DaemonControlStatus> stop_local_daemon_for_remote(const RemoteState& state);
DaemonControlStatus get_local_daemon_status(const RemoteState& state);
// True when a daemon is reachable afterwards; false when the endpoint is not
// a loopback one and nothing was tried.
Result<bool> maybe_start_local_daemon_for_remote(const RemoteState& state);

Result<std::vector<std::uint32_t>> collect_listener_pids(std::uint16_t port);
Result<std::vector<std::uint32_t>> filter_daemon_pids(const std::vector<std::uint32_t>& pids);
// Ends each distinct process and what it started (process::terminate_recorded):
// SIGTERM, a grace, SIGKILL. Never pid 0 or 1, this process or its group.
Status terminate_pids(const std::vector<std::uint32_t>& pids);

}  // namespace tolvex::remote_backend

TOLVEX_DECLARE_RECORD(tolvex::remote_backend::DaemonControlStatus);
