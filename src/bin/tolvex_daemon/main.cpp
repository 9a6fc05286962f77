// tolvex_daemon: the headless backend server.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/env.h"
#include "tolvex/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: tolvex_daemon [--listen ADDR] [--data-dir DIR] [--token TOKEN]\n"
    "  --listen ADDR    address to listen on (default 127.0.0.1:4732)\n"
    "  --data-dir DIR   data folder (default: tolvex_daemon under XDG_DATA_HOME)\n"
    "  --token TOKEN    access token (else TOLVEX_DAEMON_TOKEN, then RAVIK_DAEMON_TOKEN)\n"
    "  -h, --help       this text\n";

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
  std::printf("%s daemon %s: the RPC server is not part of this build yet (listen %s)\n",
              tolvex::kProductName, tolvex::kVersion, listen.c_str());
  return 0;
}
