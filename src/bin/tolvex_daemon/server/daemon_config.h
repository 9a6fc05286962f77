#pragma once
// The daemon's command line and environment, turned into its configuration.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvex::daemon {

inline constexpr std::string_view kDefaultListenAddress = "127.0.0.1:4732";
inline constexpr std::string_view kDefaultWebListenAddress = "127.0.0.1";
inline constexpr std::string_view kTokenVariable = "TOLVEX_DAEMON_TOKEN";
inline constexpr std::string_view kLegacyTokenVariable = "RAVIK_DAEMON_TOKEN";

struct DaemonConfig {
  std::string listen = std::string(kDefaultListenAddress);  // a numeric socket address
  std::string token;                                          // never empty
  std::filesystem::path data_dir;
  // The web service's address: loopback unless opened wider on purpose.
  std::string web_listen = std::string(kDefaultWebListenAddress);
  // A start of the web service asked for port 0 binds a port of the
  // system's choice (its answer names it) instead of the default port: for
  // test beds that run many daemons side by side.
  bool web_any_port = false;
};

// What the command line asks for: run, print the help, or stop with an error.
struct ShowHelp {};
struct ArgumentError {
  std::string message;
};
using ParsedCommandLine = std::variant<DaemonConfig, ShowHelp, ArgumentError>;

// Reads an environment variable (nullopt when unset).
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The arguments after the program name, left to right; the token from the
// environment is taken first and a --token replaces it.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, const EnvLookup& env);

// "USAGE:" and the options, each line ending with a line feed.
std::string help_text();

// Whether the text is an IP literal (IPv6 in brackets) with a port; host
// names are refused so nothing resolves a name before listening.
bool is_socket_address(std::string_view text);

// Whether the text is an IPv4 or IPv6 literal (no brackets, no port).
bool is_ip_literal(std::string_view text);

// Drops both token variables from what this process hands its children.
void forget_token_variables();

// Whether the listen address is a loopback one (127.0.0.0/8 or [::1]).
bool is_loopback_listen_address(std::string_view text);

}  // namespace tolvex::daemon
