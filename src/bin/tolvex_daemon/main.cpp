// tolvex_daemon: the headless backend server.
#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tolvex/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: tolvex_daemon [--listen ADDR] [--data-dir DIR] [--token TOKEN]\n"
    "  --listen ADDR    address to listen on (default 127.0.0.1:4732)\n"
    "  --data-dir DIR   data folder (default: tolvex_daemon under XDG_DATA_HOME)\n"
    "  --token TOKEN    access token (else TOLVEX_DAEMON_TOKEN, then RAVIK_DAEMON_TOKEN)\n"
    "  -h, --help       this text\n";

// Only a numeric socket address: an IPv4 literal or a bracketed IPv6 literal,
// then a colon and a port. Host names are refused before anything listens.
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

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:4732";
  std::string data_dir;
  std::string token;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s requires a value\n%s", name, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--listen") {
      listen = value("--listen");
    } else if (arg == "--data-dir") {
      data_dir = value("--data-dir");
    } else if (arg == "--token") {
      token = value("--token");
    } else {
      std::fprintf(stderr, "Unknown argument: %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (!is_socket_address(listen)) {
    std::fprintf(stderr, "Invalid --listen address '%s': expected an IP address and a port, such as 127.0.0.1:4732\n",
                 listen.c_str());
    return 2;
  }
  // Failing here keeps scripts and the desktop's start-up wait from taking this
  // build for a running server.
  std::fprintf(stderr, "%s daemon %s: the RPC server is not part of this build; nothing listens on %s\n",
               tolvex::kProductName, tolvex::kVersion, listen.c_str());
  return 1;
}
