// tolvex_daemon: the headless backend server.
#include <cstdio>
#include <string>
#include <vector>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/env.h"

using namespace tolvex;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = daemon::parse_command_line(args, [](std::string_view name) { return env::get(name); });
  if (std::holds_alternative<daemon::ShowHelp>(parsed)) {
    std::fputs(daemon::help_text().c_str(), stdout);
    return 0;
  }
  if (auto* error = std::get_if<daemon::ArgumentError>(&parsed)) {
    std::fprintf(stderr, "%s\n\n%s\n", error->message.c_str(), daemon::help_text().c_str());
    return 2;
  }
  auto config = std::get<daemon::DaemonConfig>(std::move(parsed));
  // The token stays with this process: nothing it starts inherits it.
  daemon::forget_token_variables();

  auto hub = std::make_shared<daemon::DaemonEventHub>();
  auto router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  auto sink = std::make_shared<daemon::DaemonEventSink>(hub, router);
  auto methods = std::make_shared<daemon::MethodBindings>();

  // Listen first: a desktop that started this daemon sees it reachable at
  // once. Clients wait in the backlog until the state is loaded and the
  // server runs.
  daemon::DaemonServer server(config, methods, hub, router);
  if (auto bound = server.bind(); !bound) {
    std::fprintf(stderr, "%s\n", bound.error().c_str());
    return 1;
  }

  // A login shell can take seconds to start.
  if (auto synced = env::import_login_shell_path(); !synced)
    std::fprintf(stderr, "Failed to sync PATH from shell: %s\n", synced.error().c_str());

  auto state = daemon::DaemonState::load(config, sink);
  if (auto registered = daemon::register_daemon_methods(*methods, state); !registered) {
    std::fprintf(stderr, "tolvex_daemon: %s\n", registered.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "tolvex_daemon listening on %s (data dir: %s)\n", config.listen.c_str(),
               state->data_dir.c_str());
  if (!daemon::is_loopback_listen_address(config.listen)) {
    std::fprintf(stderr,
                 "warning: %s is not a loopback address; anyone who can reach it and holds the token can do "
                 "everything the desktop user can. Prefer 127.0.0.1 and an SSH tunnel.\n",
                 config.listen.c_str());
  }
  std::fflush(stderr);
  server.run();
  return 0;
}
