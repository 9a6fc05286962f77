#pragma once
// The desktop program: one object that owns, in order, the application
// context, the shell with its menu, the loaded state and the dispatcher, and
// takes them down in the reverse order.
//
//   auto program = DesktopProgram::create(program::default_program_steps());
//   TRY(program->setup());      // start-up steps, commands, main window
//   int code = program->run();  // the GTK loop, until an exit

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "program/steps.h"

namespace tolvex::app_context {
struct AppContext;
class AssetScope;
}
namespace tolvex::command_registry {
class CommandRegistry;
class Dispatcher;
}
namespace tolvex::desktop {
class Shell;
struct WindowOptions;
struct ShellConfig;
}
namespace tolvex::menu_items {
class MenuItemRegistry;
}
namespace tolvex::state {
class AppState;
}

namespace tolvex::desktop_app {

class InstanceClaim;

// How long after its creation the main window is shown if the front end has
// not shown it.
inline const core::NamedTimeout kMainWindowShowFallback{"desktop.main_window_show_fallback",
                                                        std::chrono::seconds(4)};

// The exit status when the application context cannot be built.
inline constexpr int kContextFailureExitCode = 101;

// The shell's configuration from the application context: identity, the
// embedded front end with its policy, the asset scope and the data folder.
desktop::ShellConfig shell_config_from(const app_context::AppContext& context, std::filesystem::path data_dir);

// The main window's settings.
desktop::WindowOptions main_window_options();

// The main window's event handling (destroying it takes the pet window along)
// and the drag-and-drop forwarding. A close of the main window calls
// `close_main` (the program's: quit, or ask while work runs); without one it
// only hides the window. `window_gone` hears of every window destroyed.
void install_window_handlers(desktop::Shell& shell, std::function<void(desktop::Shell&)> close_main = {},
                             std::function<void(const std::string& label)> window_gone = {});

// Makes the folders of state::asset_roots the asset protocol's roots: the
// registered workspaces, the data folder, ~/.tolvex and the agents' homes.
void sync_asset_roots(app_context::AssetScope& scope, const state::AppState& state);

// Whether an update endpoint is the stand-in of a build without an update
// service (its host in the reserved ".invalid" domain).
bool updater_endpoint_is_placeholder(std::string_view url);

// Whether the machine has a GPU render node (/dev/dri/renderD*); without one
// the window's page is drawn on the CPU.
bool gpu_render_node_present();

// Runs fn on a thread with an 8 MiB stack and waits for it.
void run_with_large_stack(const std::function<void()>& fn);

class DesktopProgram {
 public:
  // Builds the context (on an 8 MiB stack), the shell and the menu; needs a
  // display. The error is the line to print; exit_code says with which status.
  struct Failure {
    int exit_code;
    std::string message;
  };
  static std::expected<std::unique_ptr<DesktopProgram>, Failure> create(program::ProgramSteps steps);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Runs the start-up steps, builds the command table and the dispatcher,
  // creates the main window hidden and arms the show fallback.
  Status setup();
  // Brings the asset protocol's roots in line with the state. Runs once the
  // state has loaded; whatever adds or removes a workspace calls it after the
  // change.
  void sync_asset_roots();
  // Hands files of the command line over as opened documents.
  void open_paths(const std::vector<std::string>& paths);
  // Answers later starts on the same data folder from now on: each shows and
  // focuses the main window and opens the paths it was given. The claim is
  // held until the program object goes, and stops answering once an exit
  // has begun.
  void serve_instance(std::unique_ptr<InstanceClaim> claim);
  // The close of the main window: quits when no agent turn, terminal or run
  // is going, else asks (see close_prompt.h).
  void close_main_window();
  // Runs the GTK loop until an exit (SIGTERM, SIGINT and SIGHUP ask for one).
  // The exit steps run on a thread of their own while the loop keeps serving
  // windows and commands; the loop ends when they finish or
  // program::kExitCleanupTimeout has passed. Returns the exit code.
  int run();
  bool restart_requested() const;

  desktop::Shell& shell();
  const app_context::AppContext& context() const;
  const std::shared_ptr<state::AppState>& state() const;
  command_registry::Dispatcher& dispatcher();
  // Every command of the program: the shared backend's and the desktop's.
  Result<command_registry::CommandRegistry> build_command_registry();

 private:
  DesktopProgram();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The program from its entry to the end of the loop; returns the exit code
// (restarts the program when asked).
int run(int argc, char** argv);

}  // namespace tolvex::desktop_app
