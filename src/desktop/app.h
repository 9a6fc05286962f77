#pragma once
// The desktop program from its entry to the running loop: the shell
// configuration, the setup steps, the main window, and the window and run
// events with the exit clean-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "desktop/shell.h"

namespace tolvex::app_context {
struct AppContext;
}
namespace tolvex::command_registry {
class CommandRegistry;
}
namespace tolvex::state {
class AppState;
}

namespace tolvex::desktop {

// How long after its creation the main window is shown if the front end has
// not shown it.
inline const core::NamedTimeout kMainWindowShowFallback{"desktop.main_window_show_fallback",
                                                        std::chrono::seconds(4)};

// The shell's configuration from the application context: identity, the
// embedded front end with its policy, the asset roots, the window capability,
// the updater's endpoint and key, and the data folder.
ShellConfig shell_config_from(const app_context::AppContext& context, std::filesystem::path data_dir);

// Runs fn on a thread with an 8 MiB stack and waits for it.
void run_with_large_stack(const std::function<void()>& fn);

// Steps that run first in the setup hook, before the state loads (the Claude
// home of the active account selects itself here).
void register_early_setup_step(std::string name, std::function<void()> step);

// Setup steps of later subsystems (background loops and the like); they run
// in registration order on the main thread after the state has loaded and
// before the main window opens. A failing step fails the start-up.
void register_setup_step(std::string name, std::function<Status(Shell&, state::AppState&)> step);

// Registers the desktop's own commands (pending open paths, window opacity,
// renderer hooks, pet window) with the dispatcher's registry.
Status register_desktop_commands(command_registry::CommandRegistry& registry, Shell& shell);

// The main window's settings.
WindowOptions main_window_options();

// Installs the handlers of the shell layer on a shell: window events, drag
// and drop, the exit clean-up.
void install_shell_handlers(Shell& shell);

// The window-event handler of the main window.
void handle_window_event(Shell& shell, const std::string& label, WindowEvent& event);

// The setup hook: loads the state, wires the dispatcher, runs the setup
// steps, creates the main window hidden and starts the show fallback.
Status setup(Shell& shell);

// The program: builds the context, the shell and the menu, runs the setup
// hook and the loop; returns the exit code (restarts when asked).
int run(int argc, char** argv);

}  // namespace tolvex::desktop
