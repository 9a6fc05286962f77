#pragma once
// Opening a workspace folder in other applications, a further window of this
// program, and the applications' icons, on Linux: an application name is a
// desktop entry (its file id or Name=, ASCII case ignored) in
// $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications, started
// from its Exec line.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "core/result.h"
#include "types/open_app.h"

namespace tolvex::workspaces::open_apps {

// Trimmed, one pair of surrounding quotes removed; blank is none.
std::optional<std::string> normalize_open_target_value(const std::optional<std::string>& value);
// Trimmed; blank is none.
std::optional<std::string> normalize_new_window_path(const std::optional<std::string>& value);

struct DesktopEntry {
  std::filesystem::path file;
  std::string name;
  std::string exec;
  std::string icon;
};
// The folders searched, in order.
std::vector<std::filesystem::path> application_dirs();
std::optional<DesktopEntry> find_desktop_entry(std::string_view app_name);
// The Exec line split into words (its quoting rules), %f %F %u %U replaced by
// the folder, other field codes dropped, "%%" a percent sign (the folder
// appended when the line takes no file); then `args`.
std::vector<std::string> desktop_entry_argv(std::string_view exec, const std::string& folder,
                                            const std::vector<std::string>& args);

// A started application and the label its errors name it by.
struct Launch {
  std::unique_ptr<process::Child> child;
  std::string label;
};
// A command wins over an app name; "Missing app or command" without either.
// Only what `targets` (the settings' open-app targets) or the built-in targets
// offer is started, so a page cannot run a program of its own choosing: a
// command target's command, or an app target's application (its appName, else
// its label), each with exactly the target's args; the path must be absolute,
// so it cannot pass for an option.
Result<Launch> start_open_workspace_in(const std::string& path, const std::optional<std::string>& app,
                                       const std::vector<std::string>& args,
                                       const std::optional<std::string>& command,
                                       const std::vector<types::OpenAppTarget>& targets);
// Waits for the launched program; "Failed to open app (<label> returned ...)."
Status finish_open_workspace_in(Launch launch);

// This program again (/proc/self/exe), on the folder when given.
std::vector<std::string> new_window_argv(const std::optional<std::string>& folder);
Status open_new_window(const std::optional<std::string>& path);

// "data:image/png;base64,..." of the application's PNG icon, or none.
std::optional<std::string> get_open_app_icon_inner(std::string_view app_name);

}  // namespace tolvex::workspaces::open_apps
