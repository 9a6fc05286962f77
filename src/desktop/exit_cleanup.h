#pragma once
// The exit clean-up: steps that subsystems register (interrupt agent sessions,
// shut the runtime pool down, close terminals, …), run in registration order
// when the application is asked to exit. The whole run has one deadline, so a
// step that hangs cannot keep the program from quitting; its thread is left
// behind and the exit proceeds.

#include <functional>
#include <string>

#include "core/clock.h"

namespace tolvex::desktop {

inline const core::NamedTimeout kExitCleanupTimeout{"desktop.exit_cleanup", std::chrono::seconds(12)};

void register_exit_step(std::string name, std::function<void()> step);

// Runs every registered step, in order, on a thread of its own and waits for
// them up to kExitCleanupTimeout. Returns true when all finished in time.
// Failures (exceptions) of a step are logged and the next step runs.
bool run_exit_cleanup();

// Drops every registered step (tests).
void clear_exit_steps();

}  // namespace tolvex::desktop
