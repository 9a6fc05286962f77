#pragma once
// What a program object hands to its steps and to its modules' registrations:
// the loaded state, the program's one scheduler, and where front-end events and
// agent streams go. DesktopProgram and DaemonProgram each build one and keep it
// for their lifetime.
//
//   Status register_backend_commands(command_registry::Binder& binder, const ProgramContext& program);
//   steps.start.push_back({StartPhase::AfterState, "reconcile loop", [](ProgramContext& program) -> Status { ... }});

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::core {
class Scheduler;
}
namespace tolvex::state {
class AppState;
}
namespace tolvex::types {
struct AppSettings;
}
namespace tolvex::event_sink {
class FrontendEmitter;
class EventSink;
}
namespace tolvex::remote_backend {
struct WebServiceControl;
}

namespace tolvex::program {

enum class ProgramKind { Desktop, Daemon };

struct ProgramContext {
  ProgramKind kind = ProgramKind::Desktop;
  // The data folder the state loads from, chosen by the program object before
  // the steps run (the desktop's application data folder, the daemon's
  // --data-dir).
  std::filesystem::path data_dir;
  // Set by the load step; null before it.
  std::shared_ptr<state::AppState> state;
  // Owned by the program object, which outlives every step and command.
  core::Scheduler* scheduler = nullptr;
  // Named events to the front end (the shell's windows; the daemon's clients,
  // where it has one).
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // App-server notifications and terminal output of the agents.
  std::shared_ptr<event_sink::EventSink> sink;
  // Where start-up failures that do not stop the start-up are printed, one
  // line each (standard error when unset).
  std::function<void(std::string_view line)> print_error;
  // Called after every change of the workspace map (the desktop re-syncs the
  // folders its asset protocol serves); the daemon leaves it empty.
  std::function<void()> workspaces_changed;
  // Opens another workbench window in this program, on a folder when one is
  // given (the desktop: a second start of it would only bring the first
  // window back). Unset: `open_new_window` starts the program again.
  std::function<Status(const std::optional<std::string>& folder)> open_new_window;
  // What a program does with settings once an update has saved them, beyond
  // the modules (the daemon's web service takes its configured port). Unset:
  // nothing.
  std::function<void(const types::AppSettings& saved)> settings_saved;
  // Terminals a program has beyond the terminal registry (the daemon's remote
  // Claude terminals): a workspace removal holds their gate for its whole run
  // and closes a workspace's terminals before and after it. Empty in the
  // desktop.
  std::function<std::shared_ptr<void>()> begin_terminal_removal;
  std::function<Status(const std::string& workspace_id)> close_workspace_terminals;
  // The web service functions' bodies where the program runs the service
  // itself (the daemon); unset, they forward to the daemon (the desktop).
  std::shared_ptr<const remote_backend::WebServiceControl> web_service;
  // The version under which the workspace and worktree methods introduce the
  // program to a Codex app-server they start (the daemon's own); unset: the
  // codex program's version, as the desktop reports it.
  std::optional<std::string> codex_client_version;
  // The same for the sessions a settings change restarts, a reload starts
  // anew and the Codex methods start on demand through the session service
  // (the daemon introduces itself by its release there); unset: the codex
  // program's version.
  std::optional<std::string> codex_restart_client_version;
  // What the steps started that lives as long as the program (the reconcile
  // loop, ...). The program object lets go of them before its scheduler stops.
  std::vector<std::shared_ptr<void>> keep_alive;

  void report(std::string_view line) const;
};

}  // namespace tolvex::program
