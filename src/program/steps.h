#pragma once
// The ordered start-up and exit steps of the backend, the one list both
// programs run. A subsystem that needs work at start-up or at exit adds its
// step in default_program_steps() (program/steps.cpp), nowhere else.
//
// Start-up runs in this order:
//   before_state   steps that must run before the state loads (the active
//                  account's Claude home selects itself here)
//   state_loading  AppState::load in its fixed order (data folder, files,
//                  proxy, runtime pool, engine manager, Claude reaper)
//   after_state    background work over the loaded state; a failing step
//                  fails the start-up
// Exit runs phase by phase (see ExitPhase) under one overall deadline.

#include <functional>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "state/app_state.h"

namespace tolvex::program {

struct BeforeStateStep {
  std::string name;
  std::function<void()> run;
};

struct AfterStateStep {
  std::string name;
  std::function<Status(state::AppState&)> run;
};

// Sessions         stop agent turns (interrupt the Claude sessions)
// ManagedRuntimes  shut the runtime pool down, terminate app-server sessions,
//                  write the pool ledger; only when the setting
//                  runtimeForceCleanupOnExit is on
// Terminals        refuse new terminals, release remote Claude terminals,
//                  kill the local ones
enum class ExitPhase { Sessions, ManagedRuntimes, Terminals };

struct ExitStep {
  ExitPhase phase;
  std::string name;
  std::function<void()> run;
};

struct ProgramSteps {
  std::vector<BeforeStateStep> before_state;
  state::StartupHooks state_loading;
  std::vector<AfterStateStep> after_state;
  std::vector<ExitStep> exit;
};

// Every step of the subsystems in this build.
ProgramSteps default_program_steps();

inline const core::NamedTimeout kExitCleanupTimeout{"program.exit_cleanup", std::chrono::seconds(12)};

// Runs the exit steps, phase by phase and within a phase in list order, on a
// thread of their own, and waits for them up to kExitCleanupTimeout: a step
// that hangs cannot keep the program from quitting (its thread is left
// behind). A step that throws is logged and the next one runs. True when all
// finished in time.
bool run_exit_steps(const std::vector<ExitStep>& steps, bool force_runtime_cleanup);

// Runs the start-up in order and answers the loaded state, or the first
// failing after-state step's error ("<step name>: <error>").
Result<std::shared_ptr<state::AppState>> run_startup(const ProgramSteps& steps);

}  // namespace tolvex::program
