#include "remote_backend/daemon_control.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "core/env.h"
#include "core/process.h"
#include "core/strings.h"
#include "remote_backend/remote_backend.h"
#include "remote_backend/tcp_connect.h"
#include "storage/instance_lock.h"
#include "types/app_settings.h"

namespace tolvex::remote_backend {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string join_pids(const std::vector<std::uint32_t>& pids) {
  std::string out = "[";
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(pids[i]);
  }
  return out + "]";
}

std::string loopback_only(const std::string& host) {
  return "Only loopback remote host is supported for daemon control: " + host;
}

// The daemon accepts only a numeric address: "localhost:PORT" listens on
// 127.0.0.1 with that port.
std::string listen_address_for(const std::string& host) {
  if (lower_ascii(host).starts_with("localhost:")) return "127.0.0.1:" + host.substr(10);
  return host;
}

// Waits until the endpoint is (or is no longer) reachable; false when the
// polls ran out.
bool poll_reachability(const std::string& host, bool want_reachable) {
  for (int i = 0; i < kDaemonPolls; ++i) {
    std::this_thread::sleep_for(kDaemonPollInterval.get());
    if (is_host_reachable(host) == want_reachable) return true;
  }
  return false;
}

}  // namespace

std::pair<std::string, std::optional<std::string>> read_remote_host_and_token(const RemoteState& state) {
  return state.app_settings.with([](const types::AppSettings& settings) {
    std::string host(core::trim(settings.remote_backend_host));
    if (host.empty()) host = std::string(kDefaultRemoteHost);
    return std::pair{host, settings.remote_backend_token};
  });
}

bool is_local_loopback_host(std::string_view host) {
  auto lowered = lower_ascii(host);
  return lowered.starts_with("127.0.0.1:") || lowered.starts_with("localhost:") || lowered.starts_with("[::1]:");
}

std::optional<std::uint16_t> parse_port_from_host(std::string_view host) {
  auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto tail = host.substr(colon + 1);
  if (tail.starts_with('+')) tail.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), port);
  if (tail.empty() || ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
  return port;
}

bool is_host_reachable(const std::string& host) {
  boost::asio::io_context io(1);
  boost::asio::ip::tcp::socket socket(io);
  return connect_tcp(io, socket, host, kReachabilityTimeout.get()).has_value();
}

std::optional<fs::path> resolve_daemon_binary() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec)
    for (auto name : kDaemonNames) candidates.push_back(self.parent_path() / name);
  auto environment = env::snapshot();
  for (auto name : kDaemonNames)
    if (auto found = process::find_executable(name, environment)) candidates.emplace_back(*found);
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    if (!seen.insert(candidate.string()).second) continue;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

Result<bool> maybe_start_local_daemon_for_remote(const RemoteState& state) {
  auto [host, token] = read_remote_host_and_token(state);
  if (!is_local_loopback_host(host)) return false;
  if (is_host_reachable(host)) return true;
  auto binary = resolve_daemon_binary();
  if (!binary) return Err("Failed to locate tolvex_daemon binary for local auto-start.");
  std::string trimmed = token ? std::string(core::trim(*token)) : std::string();
  if (trimmed.empty())
    return Err("Set the remote backend access token in the settings before starting the daemon.");

  std::vector<std::string> argv = {binary->string(), "--listen", listen_address_for(host)};
  if (!state.data_dir.empty()) {
    argv.push_back("--data-dir");
    argv.push_back(state.data_dir.string());
  }
  // The token travels in the child's environment only, never on its command
  // line where every local user could read it.
  auto environment = env::snapshot();
  environment.erase("RAVIK_DAEMON_TOKEN");
  environment["TOLVEX_DAEMON_TOKEN"] = trimmed;
  // On our own data folder the daemon shares the folder's lock with us.
  environment[std::string(storage::kStartedByWindowVariable)] = std::to_string(::getpid());
  auto child = process::Child::spawn({.argv = std::move(argv),
                                      .env = std::move(environment),
                                      .stdin_mode = process::Stdio::Null,
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Null,
                                      // The daemon serves on after this program quits.
                                      .outlives_program = true});
  if (!child) return Err("Failed to spawn daemon binary at '" + binary->string() + "': " + child.error());
  (*child)->detach();
  if (!poll_reachability(host, true)) return Err("Daemon started but endpoint '" + host + "' is still unreachable.");
  return true;
}

Result<DaemonControlStatus> start_local_daemon_for_remote(const RemoteState& state) {
  auto host = read_remote_host_and_token(state).first;
  if (!is_local_loopback_host(host)) return Err(loopback_only(host));
  TRY(maybe_start_local_daemon_for_remote(state));
  return DaemonControlStatus{.running = is_host_reachable(host), .host = host, .last_error = std::nullopt};
}

Result<std::vector<std::uint32_t>> collect_listener_pids(std::uint16_t port) {
  std::vector<std::uint32_t> pids;
  for (pid_t pid : process::tcp_listener_pids(port)) pids.push_back(static_cast<std::uint32_t>(pid));
  return pids;
}

Result<std::vector<std::uint32_t>> filter_daemon_pids(const std::vector<std::uint32_t>& pids) {
  std::vector<std::uint32_t> kept;
  for (auto pid : pids) {
    auto identity = process::read_process_identity(static_cast<pid_t>(pid));
    if (!identity) continue;  // gone since it was listed
    std::string command;
    for (const auto& a : identity->argv) command += (command.empty() ? "" : " ") + a;
    command = lower_ascii(core::trim(command));
    if (std::any_of(std::begin(kDaemonNames), std::end(kDaemonNames),
                    [&](std::string_view name) { return command.find(name) != std::string::npos; }))
      kept.push_back(pid);
  }
  return kept;
}

Status terminate_pids(const std::vector<std::uint32_t>& pids) {
  std::set<std::uint32_t> done;
  auto own_pid = static_cast<std::uint32_t>(::getpid());
  auto own_group = static_cast<std::uint32_t>(::getpgrp());
  for (auto pid : pids) {
    if (!done.insert(pid).second) continue;
    if (pid <= 1 || pid == own_pid || pid == own_group) continue;
    // No run marker: a daemon started from one of our terminals carries the
    // terminal's, which names the shell too.
    auto identity = process::read_process_identity(static_cast<pid_t>(pid));
    if (!identity) continue;
    auto ended = process::terminate_recorded(*identity, kDaemonStopGrace.get());
    if (!ended.all_gone) return Errf("failed to terminate pid {}: it outlived SIGKILL", pid);
  }
  return {};
}

Result<DaemonControlStatus> stop_local_daemon_for_remote(const RemoteState& state) {
  auto host = read_remote_host_and_token(state).first;
  if (!is_local_loopback_host(host)) return Err(loopback_only(host));
  if (!is_host_reachable(host)) return DaemonControlStatus{.running = false, .host = host, .last_error = std::nullopt};
  auto port = parse_port_from_host(host);
  if (!port) return Err("Failed to parse daemon port from host: " + host);
  auto listeners = TRY(collect_listener_pids(*port));
  if (listeners.empty())
    return Err("Daemon is reachable at " + host + ", but no LISTEN process was found on port " +
               std::to_string(*port) + ".");
  auto daemons = TRY(filter_daemon_pids(listeners));
  if (daemons.empty())
    return Err("Refusing to stop port " + std::to_string(*port) + ": no ravik daemon process matched listener PIDs " +
               join_pids(listeners) + ".");
  TRY(terminate_pids(daemons));
  if (!poll_reachability(host, false))
    return Err("Daemon stop timeout: endpoint '" + host + "' is still reachable after kill attempts.");
  return DaemonControlStatus{.running = false, .host = host, .last_error = std::nullopt};
}

DaemonControlStatus get_local_daemon_status(const RemoteState& state) {
  auto host = read_remote_host_and_token(state).first;
  bool running = is_local_loopback_host(host) && is_host_reachable(host);
  return DaemonControlStatus{.running = running, .host = host, .last_error = std::nullopt};
}

}  // namespace tolvex::remote_backend

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::remote_backend::DaemonControlStatus>::schema() {
  using R = tolvex::remote_backend::DaemonControlStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "DaemonControlStatus", {
                                 field<&R::running>("running", Presence::Required),
                                 field<&R::host>("host", Presence::Required),
                                 field<&R::last_error>("lastError", Presence::Default, Emit::SkipNone),
                             });
  return schema;
}
