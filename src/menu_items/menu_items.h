#pragma once
// Menu items and submenus that the front end may relabel or give other
// shortcuts, by id. The desktop shell registers its native items here as it
// builds the menu; the commands menu_update_labels and menu_set_accelerators
// change them through their handles.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "types/json_codec.h"


namespace tolvex::menu_items {

class MenuItemHandle {
 public:
  virtual ~MenuItemHandle() = default;
  virtual Status set_text(std::string_view text) = 0;
  // nullopt removes the shortcut; an unparsable one is an error.
  virtual Status set_accelerator(std::optional<std::string_view> accelerator) = 0;
};

class SubmenuHandle {
 public:
  virtual ~SubmenuHandle() = default;
  virtual Status set_text(std::string_view text) = 0;
};

class MenuItemRegistry {
 public:
  // Registering an id again replaces the earlier handle. Entries stay.
  void register_item(std::string id, std::shared_ptr<MenuItemHandle> item);
  void register_submenu(std::string id, std::shared_ptr<SubmenuHandle> submenu);
  std::shared_ptr<MenuItemHandle> item(std::string_view id) const;
  std::shared_ptr<SubmenuHandle> submenu(std::string_view id) const;

 private:
  mutable std::mutex items_mutex_;
  std::map<std::string, std::shared_ptr<MenuItemHandle>, std::less<>> items_;
  mutable std::mutex submenus_mutex_;
  std::map<std::string, std::shared_ptr<SubmenuHandle>, std::less<>> submenus_;
};

// The label of a registered item or submenu.
struct MenuLabelUpdate {
  std::string id;    // required
  std::string text;  // required
};

// The shortcut of a registered item; none removes it.
struct MenuAcceleratorUpdate {
  std::string id;  // required
  std::optional<std::string> accelerator;
};


// The "menu-…" event each forwarding item id sends to the front end (its
// payload is null), by id.
const std::map<std::string, std::string>& forwarded_menu_events();
// What "check for updates" sends to the front end (payload null).
inline constexpr std::string_view kUpdaterCheckEvent = "updater-check";

}  // namespace tolvex::menu_items

TOLVEX_DECLARE_RECORD(tolvex::menu_items::MenuLabelUpdate);
TOLVEX_DECLARE_RECORD(tolvex::menu_items::MenuAcceleratorUpdate);
