#pragma once
// The daemon program: one object that owns, in order, the scheduler, the event
// hub and sink, the server, the loaded state and the method table, and takes
// them down in the reverse order. It runs the program's one list of steps,
// as the desktop program does.
//
//   auto program = TRY(DaemonProgram::create(config, program::default_program_steps()));
//   TRY(program->setup());      // listen, start-up steps, methods
//   int code = program->run();  // serve until SIGTERM, SIGINT or SIGHUP, then the exit steps

#include <memory>

#include "core/result.h"
#include "program/context.h"
#include "program/steps.h"

namespace tolvex::daemon {

struct DaemonConfig;
class DaemonServer;
class DaemonState;

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and every thread it starts
// afterwards, so that run() alone takes them. The entry calls it first.
void block_exit_signals();

class DaemonProgram {
 public:
  static std::unique_ptr<DaemonProgram> create(DaemonConfig config, program::ProgramSteps steps);
  ~DaemonProgram();
  DaemonProgram(const DaemonProgram&) = delete;
  DaemonProgram& operator=(const DaemonProgram&) = delete;

  // Binds the listener first (a desktop that started this daemon sees it
  // reachable at once; clients wait in the backlog), then runs the start-up
  // steps and binds the methods. The error is the line to print.
  Status setup();
  // Serves on this thread until SIGTERM, SIGINT or SIGHUP (when blocked with
  // block_exit_signals) or stop(); then runs the exit steps within
  // program::kExitCleanupTimeout. Returns the exit status.
  int run();
  // Ends run() as a signal does; any thread.
  void stop();

  DaemonServer& server();
  // The RPC address as bound (the system's port where 0 was asked for) once
  // setup() has run.
  const std::string& listen_address() const;
  const std::shared_ptr<DaemonState>& state() const;
  const program::ProgramContext& context() const;

 private:
  DaemonProgram();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolvex::daemon
