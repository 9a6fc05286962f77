#pragma once
// Opening URLs and files with the system's default handler (xdg-open).

#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::desktop {

// Starts xdg-open for a URL or an absolute path and returns without waiting.
// A target that could read as an option of xdg-open is refused.
Status open_with_system(const std::string& target);

}  // namespace tolvex::desktop
