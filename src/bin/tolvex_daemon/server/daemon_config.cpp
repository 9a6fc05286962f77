#include "bin/tolvex_daemon/server/daemon_config.h"

#include <arpa/inet.h>

#include <charconv>

#include "core/env.h"
#include "core/strings.h"

namespace tolvex::daemon {

namespace {

std::string trimmed(std::string_view text) { return std::string(core::trim(text)); }

}  // namespace

bool is_socket_address(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  unsigned char buf[16];
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), buf) == 1;
  return inet_pton(AF_INET, std::string(host).c_str(), buf) == 1;
}

bool is_ip_literal(std::string_view text) {
  unsigned char buf[16];
  std::string host(text);
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool is_loopback_listen_address(std::string_view text) {
  return text.starts_with("127.") || text.starts_with("[::1]:");
}

void forget_token_variables() {
  env::remove_override(std::string(kTokenVariable));
  env::remove_override(std::string(kLegacyTokenVariable));
}

std::string help_text() {
  return "USAGE:\n"
         "  tolvex_daemon [--listen <addr>] [--data-dir <path>] [--token <token>]\n"
         "\n"
         "OPTIONS:\n"
         "  --listen <addr>        Bind address (default: " +
         std::string(kDefaultListenAddress) +
         ")\n"
         "  --data-dir <path>      Data dir holding workspaces.json/settings.json\n"
         "  --token <token>        Shared token required by clients\n"
         "  --web-listen <ip>      Address of the web service when started (default: " +
         std::string(kDefaultWebListenAddress) +
         "; 0.0.0.0 opens it to the network, in clear text)\n"
         "  --web-any-port         A web service start asking for port 0 takes a port the system picks\n"
         "                         (the answer names it) instead of the default port\n"
         "  -h, --help             Show this help\n";
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const EnvLookup& env) {
  DaemonConfig config;
  std::optional<std::string> token;
  // The first variable wins even when blank.
  if (auto value = env(kTokenVariable)) {
    token = trimmed(*value);
  } else if (auto legacy = env(kLegacyTokenVariable)) {
    token = trimmed(*legacy);
  }
  if (token && token->empty()) token.reset();

  std::optional<std::string> data_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_value = i + 1 < args.size();
    if (arg == "-h" || arg == "--help") return ShowHelp{};
    if (arg == "--listen") {
      if (!has_value) return ArgumentError{"--listen requires a value"};
      const std::string& value = args[++i];
      if (!is_socket_address(value)) return ArgumentError{"invalid socket address syntax"};
      config.listen = value;
    } else if (arg == "--web-listen") {
      if (!has_value) return ArgumentError{"--web-listen requires a value"};
      const std::string& value = args[++i];
      if (!is_ip_literal(value)) return ArgumentError{"invalid IP address for --web-listen"};
      config.web_listen = value;
    } else if (arg == "--web-any-port") {
      config.web_any_port = true;
    } else if (arg == "--token") {
      if (!has_value) return ArgumentError{"--token requires a value"};
      std::string value = trimmed(args[++i]);
      if (value.empty()) return ArgumentError{"--token requires a non-empty value"};
      token = std::move(value);
    } else if (arg == "--data-dir") {
      if (!has_value) return ArgumentError{"--data-dir requires a value"};
      std::string value = trimmed(args[++i]);
      if (value.empty()) return ArgumentError{"--data-dir requires a non-empty value"};
      data_dir = std::move(value);
    } else {
      return ArgumentError{"Unknown argument: " + arg};
    }
  }
  if (!token) return ArgumentError{"Missing --token (or set TOLVEX_DAEMON_TOKEN)."};
  config.token = std::move(*token);

  if (data_dir) {
    config.data_dir = *data_dir;
  } else if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(trimmed(*xdg)).is_absolute()) {
    // A relative value is no value (the XDG rule): it would put the data
    // beside whatever folder the daemon was started in.
    config.data_dir = std::filesystem::path(trimmed(*xdg)) / "tolvex_daemon";
  } else {
    std::string home = env("HOME").value_or(".");
    config.data_dir = std::filesystem::path(home) / ".local" / "share" / "tolvex_daemon";
  }
  return config;
}

}  // namespace tolvex::daemon
