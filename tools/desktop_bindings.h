// The desktop program's own bindings as the type generator sees them.
#pragma once

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::frontend_types {

// The desktop program's own bindings (desktop_app/desktop_program.cpp). The
// menu items and the browser agent bind for real here, without a menu or a
// window; the window, pet window and shell modules link the window system,
// which the generator does not, so their bindings are listed with the shapes
// they bind (a stand-in that never runs in place of each function). A window
// test holds this list against the desktop's real bindings.
Status bind_desktop_commands(command_registry::Binder& binder);

}  // namespace tolvex::frontend_types
