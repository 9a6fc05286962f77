#pragma once
// Documents handed to the application by the system (files given on the
// command line or opened with it): kept until the front end takes them, and
// announced with "open-paths" when the main window exists.

#include <string>
#include <vector>

#include "core/result.h"


namespace tolvex::desktop {

class Shell;

// The local paths of file URLs (host empty or "localhost"), percent-decoded;
// other URLs are dropped. Plain absolute paths are taken as they are.
std::vector<std::string> file_paths_from_urls(const std::vector<std::string>& urls);

// The run event "opened": remembers the paths, shows and focuses "main" and
// emits "open-paths" to it when it exists.
void handle_opened_urls(Shell& shell, const std::vector<std::string>& urls);

// `get_pending_open_paths`: takes every pending path and leaves none.
std::vector<std::string> take_pending_open_paths();

}  // namespace tolvex::desktop
