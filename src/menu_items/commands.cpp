#include "menu_items/commands.h"

#include "command_registry/dispatcher.h"

namespace tolvex::menu_items {

using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_menu_items(command_registry::Binder& binder, std::shared_ptr<MenuItemRegistry> menu,
                           std::function<void()> after_change) {
  if (!after_change) after_change = [] {};
  TRY(binder.bind_command("menu_update_labels", [menu, after_change](CommandCall& call) -> CommandAnswer {
    auto updates = TRY(call.param<std::vector<MenuLabelUpdate>>("updates"));
    for (const auto& u : updates) {
      if (auto item = menu->item(u.id)) {
        TRY(item->set_text(u.text));
      } else if (auto submenu = menu->submenu(u.id)) {
        TRY(submenu->set_text(u.text));
      }
    }
    after_change();
    return nullptr;
  }));
  TRY(binder.bind_command("menu_set_accelerators", [menu, after_change](CommandCall& call) -> CommandAnswer {
    auto updates = TRY(call.param<std::vector<MenuAcceleratorUpdate>>("updates"));
    for (const auto& u : updates) {
      auto item = menu->item(u.id);  // submenus have no shortcut
      if (!item) continue;
      TRY(item->set_accelerator(u.accelerator ? std::optional<std::string_view>(*u.accelerator) : std::nullopt));
    }
    after_change();
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::menu_items
