#pragma once
// The native application menu: a GTK menu bar over the main window's page.
// Items with an id tell the front end what was chosen ("menu-…" events) or act
// on the window in front; the standard items act on the window directly.

#include <optional>
#include <string>

#include "core/result.h"

typedef struct _GtkWidget GtkWidget;

namespace tolvex::desktop {
class Shell;
}

namespace tolvex::menu_items {
class MenuItemRegistry;
}

namespace tolvex::menu {

// Builds the menu bar, registering the items and submenus with ids, and
// hands it and its shortcuts to the shell for the main window.
Result<GtkWidget*> build_menu(desktop::Shell& shell, menu_items::MenuItemRegistry& registry);

// One click on an item with this id, in the menu bar of `window` (empty: not
// from a window's bar, so the main window is the one brought forward).
void handle_menu_event(desktop::Shell& shell, const std::string& id, const std::string& window = {});

// The "menu-…" event an id forwards, if any.
std::optional<std::string> forwarded_menu_event(const std::string& id);

// The first window that has focus, else "main", else none.
std::optional<std::string> resolve_target_webview_window(desktop::Shell& shell);

// Shows and focuses "about", creating it when missing.
void open_about_window(desktop::Shell& shell);

}  // namespace tolvex::menu
