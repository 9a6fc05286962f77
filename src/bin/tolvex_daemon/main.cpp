// tolvex_daemon: the headless backend server.
#include <cstdio>
#include <string>
#include <vector>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_program.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/log.h"
#include "core/process_supervisor.h"
#include "program/steps.h"

using namespace tolvex;

int main(int argc, char** argv) {
  process::supervise_program(argc, argv);
  core::limit_allocator_arenas();
  core::return_large_blocks_when_freed();
  // The log goes nowhere unless asked for, as the desktop's.
  if (auto wanted = env::get("TOLVEX_LOG")) log::attach_stderr_sink(log::level_named(*wanted));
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

  // Before any thread starts, so that only the program's watch takes them.
  daemon::block_exit_signals();
  auto daemon_program = daemon::DaemonProgram::create(config, program::default_program_steps());
  if (auto ready = daemon_program->setup(); !ready) {
    std::fprintf(stderr, "%s\n", ready.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "tolvex_daemon listening on %s (data dir: %s)\n", daemon_program->listen_address().c_str(),
               config.data_dir.c_str());
  if (!daemon::is_loopback_listen_address(config.listen)) {
    std::fprintf(stderr,
                 "warning: %s is not a loopback address; anyone who can reach it and holds the token can do "
                 "everything the desktop user can. Prefer 127.0.0.1 and an SSH tunnel.\n",
                 config.listen.c_str());
  }
  if (!config.web_listen.starts_with("127.") && config.web_listen != "::1") {
    std::fprintf(stderr,
                 "warning: the web service, once started, listens on %s: its access token and every call cross "
                 "the network in clear text. Prefer the default 127.0.0.1 and an SSH tunnel.\n",
                 config.web_listen.c_str());
  }
  std::fflush(stderr);
  int code = daemon_program->run();
  daemon_program.reset();
  core::end_process(code);
}
