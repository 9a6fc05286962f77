#pragma once
// The shell's own commands, called by pages as "plugin:<group>|<command>":
// window, webview, event, app, dialog, notification, opener, process,
// updater and window-state.

#include <string_view>

#include "desktop/shell_types.h"

namespace tolvex::desktop {

class Shell;

// The application's window capability: local pages of the windows "about",
// "browser-agent-dock", "browser-agent-window", "file-explorer",
// "file-explorer-*", "main", "pet" and "spec-hub".
bool default_plugin_access(std::string_view command_key, std::string_view window_label, bool local);

void register_plugin_commands(Shell& shell);

// Runs a "plugin:" command; false when there is no such command.
bool run_plugin_command(Shell& shell, Invocation& invocation);

}  // namespace tolvex::desktop
