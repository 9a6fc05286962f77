/*
 * Keeps items and submenus in two maps, each behind its own mutex, and hands out shared handles
 * that callers use after the lock is released. No method takes both mutexes, so there is no lock
 * order to keep. The rest is fixed data: the table from item id to front-end event, and the
 * schemas of the two update records.
 */
#include "menu_items/menu_items.h"

#include "command_registry/dispatcher.h"

namespace tolvex::menu_items {

using command_registry::CommandAnswer;
using command_registry::CommandCall;

void MenuItemRegistry::register_item(std::string id, std::shared_ptr<MenuItemHandle> item) {
  std::lock_guard lock(items_mutex_);
  // A replaced handle is released here, with the mutex still held, so the destructor of a handle
  // must not call back into the item methods.
  items_[std::move(id)] = std::move(item);
}

void MenuItemRegistry::register_submenu(std::string id, std::shared_ptr<SubmenuHandle> submenu) {
  std::lock_guard lock(submenus_mutex_);
  submenus_[std::move(id)] = std::move(submenu);
}

// The caller gets its own shared_ptr, so the handle stays valid even when another thread replaces
// the entry right afterwards.
std::shared_ptr<MenuItemHandle> MenuItemRegistry::item(std::string_view id) const {
  std::lock_guard lock(items_mutex_);
  // The map's std::less<> lets find compare against the string_view directly, without building a
  // std::string for each lookup.
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<SubmenuHandle> MenuItemRegistry::submenu(std::string_view id) const {
  std::lock_guard lock(submenus_mutex_);
  auto it = submenus_.find(id);
  return it == submenus_.end() ? nullptr : it->second;
}

const std::map<std::string, std::string>& forwarded_menu_events() {
  // Built once on the first call and never changed, so the returned reference can be read from
  // several threads without a lock.
  static const std::map<std::string, std::string> kEvents = {
      {"file_new_agent", "menu-new-agent"},
      {"file_new_worktree_agent", "menu-new-worktree-agent"},
      {"file_new_clone_agent", "menu-new-clone-agent"},
      {"file_new_window", "menu-new-window"},
      {"file_add_workspace", "menu-add-workspace"},
      {"file_open_settings", "menu-open-settings"},
      {"help_documentation", "menu-open-documentation"},
      {"help_release_notes", "menu-open-release-notes"},
      {"view_toggle_projects_sidebar", "menu-toggle-projects-sidebar"},
      {"view_toggle_git_sidebar", "menu-toggle-git-sidebar"},
      {"view_toggle_global_search", "menu-toggle-global-search"},
      {"view_toggle_debug_panel", "menu-toggle-debug-panel"},
      {"view_toggle_terminal", "menu-toggle-terminal"},
      {"view_next_agent", "menu-next-agent"},
      {"view_prev_agent", "menu-prev-agent"},
      {"view_next_workspace", "menu-next-workspace"},
      {"view_prev_workspace", "menu-prev-workspace"},
      {"composer_cycle_model", "menu-composer-cycle-model"},
      {"composer_cycle_access", "menu-composer-cycle-access"},
      {"composer_cycle_reasoning", "menu-composer-cycle-reasoning"},
      {"composer_cycle_collaboration", "menu-composer-cycle-collaboration"},
  };
  return kEvents;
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
  // The shortcut is not marked required: an update with only an id reaches the handle as nullopt
  // and removes the shortcut.
  static const RecordSchema schema = make_record_schema<MenuAcceleratorUpdate>(
      "MenuAcceleratorUpdate", {field<&MenuAcceleratorUpdate::id>("id", Presence::Required),
                                field<&MenuAcceleratorUpdate::accelerator>("accelerator")});
  return schema;
}
