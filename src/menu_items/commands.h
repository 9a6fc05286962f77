#pragma once
// menu_update_labels and menu_set_accelerators over the menu's items;
// after_change runs after every successful change (the shell re-applies the
// pet window's empty chrome, which a menu change can undo).

#include <functional>
#include <memory>

#include "core/result.h"
#include "menu_items/menu_items.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::menu_items {

Status register_menu_items(command_registry::Binder& binder, std::shared_ptr<MenuItemRegistry> menu,
                           std::function<void()> after_change);

}  // namespace tolvex::menu_items
