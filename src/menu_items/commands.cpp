/*
 * Binds the two commands that change menu labels and shortcuts through the handles the registry
 * holds. Each takes a list of updates, applies them in list order and then calls after_change once
 * for the whole batch. Ids that are not registered are skipped without an error. A handle that
 * reports an error ends the command at once: earlier updates stay applied and after_change is not
 * called.
 */
#include "menu_items/commands.h"

#include "command_registry/binder.h"

namespace tolvex::menu_items {

struct LabelParams {
  std::vector<MenuLabelUpdate> updates;
};
struct AcceleratorParams {
  std::vector<MenuAcceleratorUpdate> updates;
};

}  // namespace tolvex::menu_items

TOLVEX_DECLARE_RECORD(tolvex::menu_items::LabelParams);
TOLVEX_DECLARE_RECORD(tolvex::menu_items::AcceleratorParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::menu_items::LabelParams>::schema() {
  using P = tolvex::menu_items::LabelParams;
  static const RecordSchema schema =
      make_record_schema<P>("LabelParams", {field<&P::updates>("updates", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::menu_items::AcceleratorParams>::schema() {
  using P = tolvex::menu_items::AcceleratorParams;
  static const RecordSchema schema =
      make_record_schema<P>("AcceleratorParams", {field<&P::updates>("updates", Presence::Required)});
  return schema;
}

namespace tolvex::menu_items {

Status register_menu_items(command_registry::Binder& binder, std::shared_ptr<MenuItemRegistry> menu,
                           std::function<void()> after_change) {
  // Calling an empty std::function throws, so a no-op stands in and neither handler has to test
  // for it.
  if (!after_change) after_change = [] {};
  TRY((binder.bind<LabelParams, void>("menu_update_labels", [menu, after_change](const LabelParams& p) -> Status {
    for (const auto& u : p.updates) {
      // An id registered both as an item and as a submenu changes only the item.
      if (auto item = menu->item(u.id)) {
        TRY(item->set_text(u.text));
      } else if (auto submenu = menu->submenu(u.id)) {
        TRY(submenu->set_text(u.text));
      }
    }
    after_change();
    return {};
  })));
  TRY((binder.bind<AcceleratorParams, void>(
      "menu_set_accelerators", [menu, after_change](const AcceleratorParams& p) -> Status {
    for (const auto& u : p.updates) {
      auto item = menu->item(u.id);  // submenus have no shortcut
      if (!item) continue;
      TRY(item->set_accelerator(u.accelerator ? std::optional<std::string_view>(*u.accelerator) : std::nullopt));
    }
    after_change();
    return {};
  })));
  return {};
}

}  // namespace tolvex::menu_items
