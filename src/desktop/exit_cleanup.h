#pragma once
// The exit clean-up: steps that subsystems register, run when the application
// is asked to exit, phase by phase and within a phase in registration order:
//   Sessions          stop agent turns (interrupt the Claude sessions)
//   ManagedRuntimes   shut the runtime pool down, terminate app-server
//                     sessions, write the pool ledger; only when the setting
//                     runtimeForceCleanupOnExit is on
//   Terminals         refuse new terminals, release remote Claude terminals,
//                     kill the local ones
// The whole run has one deadline, so a step that hangs cannot keep the
// program from quitting: its thread is left behind and the exit proceeds.

#include <functional>
#include <string>

#include "core/clock.h"

namespace tolvex::desktop {

inline const core::NamedTimeout kExitCleanupTimeout{"desktop.exit_cleanup", std::chrono::seconds(12)};

enum class ExitPhase { Sessions, ManagedRuntimes, Terminals };

void register_exit_step(ExitPhase phase, std::string name, std::function<void()> step);

// Runs the registered steps on a thread of their own and waits for them up to
// kExitCleanupTimeout. Returns true when all finished in time. A step that
// throws is logged and the next one runs.
bool run_exit_cleanup(bool force_runtime_cleanup);

// Drops every registered step (tests).
void clear_exit_steps();

}  // namespace tolvex::desktop
