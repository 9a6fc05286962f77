#pragma once
// A minimal front end the program serves while no embedded asset table is
// linked in: one page that shows the product and talks to the bridge once.

#include "desktop/shell_types.h"

namespace tolvex::desktop {

FrontendAssets placeholder_frontend(std::string csp);

}  // namespace tolvex::desktop
