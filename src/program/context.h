#pragma once
// What a program object hands to its steps and to its modules' registrations:
// the loaded state, the program's one scheduler, and where front-end events and
// agent streams go. DesktopProgram and DaemonProgram each build one and keep it
// for their lifetime.
//
//   Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program);
//   steps.after_state.push_back({"reconcile loop", [](ProgramContext& program) -> Status { ... }});

#include <memory>

namespace tolvex::core {
class Scheduler;
}
namespace tolvex::state {
class AppState;
}
namespace tolvex::event_sink {
class FrontendEmitter;
class EventSink;
}

namespace tolvex::program {

enum class ProgramKind { Desktop, Daemon };

struct ProgramContext {
  ProgramKind kind = ProgramKind::Desktop;
  // Set by the load step; null before it.
  std::shared_ptr<state::AppState> state;
  // Owned by the program object, which outlives every step and command.
  core::Scheduler* scheduler = nullptr;
  // Named events to the front end (the shell's windows; the daemon's clients,
  // where it has one).
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // App-server notifications and terminal output of the agents.
  std::shared_ptr<event_sink::EventSink> sink;
};

}  // namespace tolvex::program
