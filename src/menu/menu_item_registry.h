#pragma once
// The menu items and submenus the front end may relabel or give other
// shortcuts, by id. Each map has its own mutex, held only for one insert or
// lookup; items are changed afterwards, on the main loop.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tolvex::menu {

class MenuItemRegistry {
 public:
  MenuItemRegistry() = default;
  ~MenuItemRegistry();
  MenuItemRegistry(const MenuItemRegistry&) = delete;
  MenuItemRegistry& operator=(const MenuItemRegistry&) = delete;

  // Store a reference under the id, replacing an earlier one.
  void register_item(const std::string& id, GtkWidget* item);
  void register_submenu(const std::string& id, GtkWidget* submenu_item);
  void set_accel_group(GtkAccelGroup* group);
  GtkAccelGroup* accel_group() const { return accel_group_; }

  bool has_item(const std::string& id) const;
  bool has_submenu(const std::string& id) const;

  // Relabels an item, else a submenu; false when neither is registered.
  Result<bool> set_label(const std::string& id, const std::string& text);
  // Sets or removes (nullopt) an item's shortcut; false when not registered.
  Result<bool> set_accelerator(const std::string& id, const std::optional<std::string>& accelerator);
  // The current label and shortcut of a registered item or submenu (tests).
  std::optional<std::string> label(const std::string& id) const;
  std::optional<std::string> accelerator(const std::string& id) const;

 private:
  GtkWidget* find_item(const std::string& id) const;
  GtkWidget* find_submenu(const std::string& id) const;

  mutable std::mutex items_mutex_;
  std::map<std::string, GtkWidget*> items_;
  mutable std::mutex submenus_mutex_;
  std::map<std::string, GtkWidget*> submenus_;
  GtkAccelGroup* accel_group_ = nullptr;
};

// "CmdOrCtrl+Shift+N" as a GTK key and modifiers.
struct Accelerator {
  unsigned key = 0;
  unsigned modifiers = 0;
};
Result<Accelerator> parse_accelerator(const std::string& text);

// The process-wide registry (managed state of the desktop program).
MenuItemRegistry& registry();

}  // namespace tolvex::menu
