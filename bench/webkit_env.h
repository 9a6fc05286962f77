#pragma once
// The WebKit settings tolvex makes for itself before its first window
// (desktop_app::run): without a GPU render node its page is drawn on the CPU,
// without the compositor. A bench that runs the desktop program in its own
// process applies them the same way, by the program's own test, and says
// which it runs with; bench/page_window_side_by_side.sh checks them against
// those the real program's web process carries (bench/window_env.sh).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop_app/desktop_program.h"

namespace tolvex::bench {

inline std::vector<std::pair<std::string, std::string>> program_webkit_settings() {
  if (desktop_app::gpu_render_node_present()) return {};
  return {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
}

// Set while this is the only thread, never over the caller's own choice (as
// the program does); answers the WEBKIT_ variables in effect as NAME=VALUE,
// sorted.
inline std::vector<std::string> apply_program_webkit_settings() {
  for (const auto& [name, value] : program_webkit_settings()) ::setenv(name.c_str(), value.c_str(), 0);
  std::vector<std::string> in_effect;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).starts_with("WEBKIT_")) in_effect.emplace_back(*e);
  std::sort(in_effect.begin(), in_effect.end());
  return in_effect;
}

}  // namespace tolvex::bench
