/*
 * Keeps menu item and submenu handles by id and registers the commands that change their texts and
 * shortcuts. Each command reads its whole update list before it asks for the menu, so a malformed
 * entry is reported with nothing changed. The updates are then applied in list order, and the
 * first handle error ends the command with the earlier updates in place and without the scrub_pet
 * step. Items and submenus have separate maps and mutexes, and neither mutex is held while a
 * handle is being used.
 */
#include "command_registry/menu_registry.h"

#include "command_registry/dispatcher.h"

namespace tolvex::command_registry {

void MenuItemRegistry::register_item(std::string id, std::shared_ptr<MenuItemHandle> item) {
  std::lock_guard lock(items_mutex_);
  // Registering an id again replaces its earlier handle.
  items_[std::move(id)] = std::move(item);
}

void MenuItemRegistry::register_submenu(std::string id, std::shared_ptr<SubmenuHandle> submenu) {
  std::lock_guard lock(submenus_mutex_);
  submenus_[std::move(id)] = std::move(submenu);
}

std::shared_ptr<MenuItemHandle> MenuItemRegistry::item(std::string_view id) const {
  std::lock_guard lock(items_mutex_);
  auto it = items_.find(id);
  // The shared pointer is copied under the lock, so the handle stays alive for the caller even if
  // the id is registered anew.
  return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<SubmenuHandle> MenuItemRegistry::submenu(std::string_view id) const {
  std::lock_guard lock(submenus_mutex_);
  auto it = submenus_.find(id);
  return it == submenus_.end() ? nullptr : it->second;
}

namespace {

// Reads a record written as an object with named keys or as an array of its
// values in field order. `fields` are (key, required).
Result<std::vector<std::optional<nlohmann::json>>> read_record(
    const nlohmann::json& value, std::initializer_list<std::pair<std::string_view, bool>> fields,
    std::string_view record_name) {
  // One slot per field, in field order. An absent optional field gives an empty slot, while a
  // field written as null gives a slot holding JSON null.
  std::vector<std::optional<nlohmann::json>> out;
  if (value.is_object()) {
    // Only the listed keys are looked up, so extra keys in the object are ignored.
    for (auto [key, required] : fields) {
      auto it = value.find(key);
      if (it == value.end()) {
        if (required) return Errf("missing field `{}`", key);
        out.emplace_back();
      } else {
        out.emplace_back(*it);
      }
    }
    return out;
  }
  if (value.is_array()) {
    std::size_t i = 0;
    for (auto [key, required] : fields) {
      if (i < value.size()) {
        out.emplace_back(value[i]);
      } else {
        // For MenuAcceleratorUpdate, ["a"] gives "a" and an empty slot, while [] fails with
        // "invalid length 0, expected struct MenuAcceleratorUpdate with 2 elements".
        if (required)
          return Errf("invalid length {}, expected {} with {} elements", value.size(), record_name, fields.size());
        out.emplace_back();
      }
      ++i;
    }
    // Unlike extra keys in an object, surplus array elements are an error.
    if (value.size() > fields.size())
      return Errf("invalid length {}, expected {} with {} elements", value.size(), record_name, fields.size());
    return out;
  }
  return Err(invalid_type(value, record_name));
}

struct MenuLabelUpdate {
  std::string id;
  std::string text;

  static Result<MenuLabelUpdate> from_json(const nlohmann::json& v) {
    auto f = TRY(read_record(v, {{"id", true}, {"text", true}}, "struct MenuLabelUpdate"));
    // Both fields are required, so read_record has filled both slots before they are dereferenced.
    return MenuLabelUpdate{TRY(JsonReader<std::string>::read(*f[0])), TRY(JsonReader<std::string>::read(*f[1]))};
  }
};

struct MenuAcceleratorUpdate {
  std::string id;
  std::optional<std::string> accelerator;

  static Result<MenuAcceleratorUpdate> from_json(const nlohmann::json& v) {
    auto f = TRY(read_record(v, {{"id", true}, {"accelerator", false}}, "struct MenuAcceleratorUpdate"));
    MenuAcceleratorUpdate u{TRY(JsonReader<std::string>::read(*f[0])), std::nullopt};
    if (f[1]) u.accelerator = TRY(JsonReader<std::optional<std::string>>::read(*f[1]));
    return u;
  }
};

Result<std::shared_ptr<MenuItemRegistry>> menu_of(const CommandCall& call) {
  if (!call.services().menu) return Err("the application menu is not available");
  return call.services().menu;
}

void scrub_pet(const CommandCall& call) {
  if (call.services().scrub_pet_window) call.services().scrub_pet_window();
}

}  // namespace

Status register_menu_commands(CommandRegistry& registry) {
  TRY(registry.add_sync("menu_update_labels", [](CommandCall& call) -> CommandAnswer {
    auto updates = TRY(call.param<std::vector<MenuLabelUpdate>>("updates"));
    auto menu = TRY(menu_of(call));
    for (const auto& u : updates) {
      // An id known as an item wins over a submenu with the same id; an id known as neither is
      // skipped without an error.
      if (auto item = menu->item(u.id)) {
        TRY(item->set_text(u.text));
      } else if (auto submenu = menu->submenu(u.id)) {
        TRY(submenu->set_text(u.text));
      }
    }
    scrub_pet(call);
    return nullptr;
  }));
  TRY(registry.add_sync("menu_set_accelerators", [](CommandCall& call) -> CommandAnswer {
    auto updates = TRY(call.param<std::vector<MenuAcceleratorUpdate>>("updates"));
    auto menu = TRY(menu_of(call));
    for (const auto& u : updates) {
      auto item = menu->item(u.id);  // submenus have no shortcut
      if (!item) continue;
      // The view borrows from updates, which outlives the call.
      TRY(item->set_accelerator(u.accelerator ? std::optional<std::string_view>(*u.accelerator) : std::nullopt));
    }
    scrub_pet(call);
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::command_registry
