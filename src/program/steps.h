#pragma once
// The ordered start-up and exit steps of the backend, the one list both
// programs run. A subsystem that needs work at start-up or at exit adds its
// step in default_program_steps() (program/steps.cpp), nowhere else; a step
// that belongs to one program names it.
//
// Start-up runs phase by phase, and within a phase in list order:
//   BeforeState  work that must come first (the login shell's PATH, the
//                active account's Claude home)
//   LoadState    the state from the data folder, then what hangs off it in its
//                fixed order (proxy, runtime pool with its orphan sweep,
//                engine manager, Claude reaper)
//   AfterState   background work over the loaded state
// A failing BeforeState or LoadState step is reported (ProgramContext::report)
// and the start-up goes on; a failing AfterState step fails the start-up.
// Exit runs phase by phase (see ExitPhase) under one overall deadline.
//
//   program::ProgramContext context{.kind = ProgramKind::Daemon, .data_dir = dir, .scheduler = &scheduler};
//   TRY(program::run_startup(program::default_program_steps(), context));
//   ...
//   program::run_exit_steps(steps, context, force_runtime_cleanup);

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "program/context.h"

namespace tolvex::program {

enum class StartPhase { BeforeState, LoadState, AfterState };

struct StartStep {
  StartPhase phase;
  std::string name;
  std::function<Status(ProgramContext&)> run;
  // The one program it belongs to; both when unset.
  std::optional<ProgramKind> only = std::nullopt;
};

// Sessions         stop agent turns: every Claude, Gemini and OpenCode child
//                  ends, new ones are refused
// ManagedRuntimes  shut the runtime pool down, terminate app-server sessions,
//                  write the pool ledger; only when the setting
//                  runtimeForceCleanupOnExit is on
// Terminals        refuse new terminals, release remote Claude terminals,
//                  kill the local ones
// Children         every child still running ends with its tree (a context
//                  probe, a fetch and its remote helpers, a version check):
//                  nothing the program started outlives it, but what it
//                  spawned to stay (an app the user opened, a kept runtime)
// Storage          write what is still pending to disk (the pool ledger)
enum class ExitPhase { Sessions, ManagedRuntimes, Terminals, Children, Storage };

// How long the children left at exit have between SIGTERM and SIGKILL.
inline const core::NamedTimeout kExitChildrenGrace{"program.exit_children_grace", std::chrono::seconds(2)};

struct ExitStep {
  ExitPhase phase;
  std::string name;
  std::function<void(ProgramContext&)> run;
  std::optional<ProgramKind> only = std::nullopt;
};

struct ProgramSteps {
  std::vector<StartStep> start;
  std::vector<ExitStep> exit;

  // The step of that name, to replace or drop it (tests); null when none.
  StartStep* find_start(std::string_view name);
};

// Every step of the subsystems in this build.
ProgramSteps default_program_steps();

inline const core::NamedTimeout kExitCleanupTimeout{"program.exit_cleanup", std::chrono::seconds(12)};

// Runs the start-up steps of the context's program in order. An error is the
// first failing AfterState step's ("<step name>: <error>"); the context then
// holds what the steps before it set up.
Status run_startup(const ProgramSteps& steps, ProgramContext& context);

// Runs the exit steps of the context's program, phase by phase and within a
// phase in list order, on a thread of their own, and waits for them up to
// kExitCleanupTimeout: a step that hangs cannot keep the program from quitting
// (its thread is left behind, holding the context's state). A step that
// throws is logged and the next one runs. True when all finished in time.
bool run_exit_steps(const std::vector<ExitStep>& steps, const ProgramContext& context, bool force_runtime_cleanup);

// Whether the settings ask for the managed runtimes to be ended at exit (on
// when there are no settings).
bool force_runtime_cleanup_on_exit(const ProgramContext& context);

}  // namespace tolvex::program
