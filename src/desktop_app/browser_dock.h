#pragma once
// The Browser Dock's view of the desktop shell: its renderers by label.

#include <memory>

namespace tolvex::browser_agent {
class DockShell;
}
namespace tolvex::desktop {
class Shell;
}

namespace tolvex::desktop_app {

std::shared_ptr<browser_agent::DockShell> make_dock_shell(std::weak_ptr<desktop::Shell> shell);

}  // namespace tolvex::desktop_app
