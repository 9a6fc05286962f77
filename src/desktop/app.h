#pragma once
// The desktop program from its entry to the running loop: the shell
// configuration, the setup steps, the main window, and the window and run
// events with the exit clean-up.

#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "desktop/shell.h"

namespace tolvex::desktop {

// How long after its creation the main window is shown if the front end has
// not shown it.
inline const core::NamedTimeout kMainWindowShowFallback{"desktop.main_window_show_fallback",
                                                        std::chrono::seconds(4)};

// The content security policy of the served documents.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: asset: http://ipc.localhost http://127.0.0.1:* ws://127.0.0.1:* "
    "https: wss:; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; script-src 'self' "
    "'unsafe-eval' 'wasm-unsafe-eval'; font-src 'self' data:; media-src 'self' data: blob:; worker-src 'self' blob:";

// The per-application data folder: $XDG_DATA_HOME/<identifier>.
std::filesystem::path app_data_dir(const std::string& identifier);

// The shell's configuration; later the generated application context.
ShellConfig build_shell_config();

// Runs fn on a thread with an 8 MiB stack and waits for it.
void run_with_large_stack(const std::function<void()>& fn);

// Setup steps of later subsystems (state loading, background loops); they
// run in registration order on the main thread before the main window opens.
void register_setup_step(std::string name, std::function<Status(Shell&)> step);

// The main window's settings.
WindowOptions main_window_options();

// Installs the handlers and commands of the shell layer on a shell: window
// events, drag and drop, the exit clean-up, the desktop's own commands.
void install_shell_handlers(Shell& shell);

// The setup hook: runs the setup steps, creates the main window hidden and
// starts the show fallback.
Status setup(Shell& shell);

// The window-event handler of the main window.
void handle_window_event(Shell& shell, const std::string& label, WindowEvent& event);

// The program: builds the configuration, the shell and the menu, runs the
// setup hook and the loop; returns the exit code (restarts when asked).
int run(int argc, char** argv);

}  // namespace tolvex::desktop
