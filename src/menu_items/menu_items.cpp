#include "menu_items/menu_items.h"

#include "command_registry/dispatcher.h"

namespace tolvex::menu_items {

using command_registry::CommandAnswer;
using command_registry::CommandCall;

void MenuItemRegistry::register_item(std::string id, std::shared_ptr<MenuItemHandle> item) {
  std::lock_guard lock(items_mutex_);
  items_[std::move(id)] = std::move(item);
}

void MenuItemRegistry::register_submenu(std::string id, std::shared_ptr<SubmenuHandle> submenu) {
  std::lock_guard lock(submenus_mutex_);
  submenus_[std::move(id)] = std::move(submenu);
}

std::shared_ptr<MenuItemHandle> MenuItemRegistry::item(std::string_view id) const {
  std::lock_guard lock(items_mutex_);
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<SubmenuHandle> MenuItemRegistry::submenu(std::string_view id) const {
  std::lock_guard lock(submenus_mutex_);
  auto it = submenus_.find(id);
  return it == submenus_.end() ? nullptr : it->second;
}

}  // namespace tolvex::menu_items

using tolvex::menu_items::MenuAcceleratorUpdate;
using tolvex::menu_items::MenuLabelUpdate;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<MenuLabelUpdate>::schema() {
  static const RecordSchema schema = make_record_schema<MenuLabelUpdate>(
      "MenuLabelUpdate", {field<&MenuLabelUpdate::id>("id", Presence::Required),
                          field<&MenuLabelUpdate::text>("text", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<MenuAcceleratorUpdate>::schema() {
  static const RecordSchema schema = make_record_schema<MenuAcceleratorUpdate>(
      "MenuAcceleratorUpdate", {field<&MenuAcceleratorUpdate::id>("id", Presence::Required),
                                field<&MenuAcceleratorUpdate::accelerator>("accelerator")});
  return schema;
}
