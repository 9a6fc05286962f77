#pragma once
// The shell's own commands, called by pages as "plugin:<group>|<name>":
// window, webview, event, app, dialog, notification, opener, process, updater
// and window-state. They go through the program's command registry; the
// dispatcher checks the window capability before any of them runs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::command_registry {
class CommandRegistry;
}

namespace tolvex::desktop {

class Shell;

struct ShellCommandPolicy {
  // The URLs a page may open with the opener.
  std::function<bool(std::string_view url)> opener_allows_url;
  // The updater's manifest URL and minisign public key (Base64 of the key file).
  std::string updater_endpoint;
  std::string updater_pubkey;
  // Hears the paths the person picked in a file dialog (`folders` for a
  // folder dialog), before the page has them.
  std::function<void(const std::vector<std::string>& paths, bool folders)> paths_picked;
};

// Every command holds the shell weakly: one that arrives while the program
// shuts down answers an error.
Status register_shell_commands(command_registry::CommandRegistry& registry, std::weak_ptr<Shell> shell,
                               ShellCommandPolicy policy);

}  // namespace tolvex::desktop
