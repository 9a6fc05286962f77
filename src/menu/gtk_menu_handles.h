#pragma once
// The native side of the menu registry: GTK menu items and submenus behind the
// handles through which the front end relabels them or changes shortcuts.
// Changes run on the main loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu_items/menu_items.h"
#include "core/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace tolvex::menu {

// One item of the menu, in every window's menu bar: the first copy is the
// one it was made with, later windows add theirs (a copy whose window has
// gone is dropped). Copies are touched on the main loop only.
class GtkMenuItemHandle final : public menu_items::MenuItemHandle {
 public:
  GtkMenuItemHandle(GtkWidget* item, GtkAccelGroup* accelerators);
  ~GtkMenuItemHandle() override;

  Status set_text(std::string_view text) override;
  Status set_accelerator(std::optional<std::string_view> accelerator) override;
  // Main loop: another window's copy, given the label and shortcut the
  // first copy has now.
  void add_copy(GtkWidget* item, GtkAccelGroup* accelerators);

  std::string label() const;
  // GTK's name of the shortcut ("<Primary><Shift>t"), or none.
  std::optional<std::string> accelerator() const;

  struct Copy {
    GtkWidget* item;
    GtkAccelGroup* accelerators;
  };

 private:
  std::shared_ptr<std::vector<Copy>> copies_;
};

class GtkSubmenuHandle final : public menu_items::SubmenuHandle {
 public:
  explicit GtkSubmenuHandle(GtkWidget* submenu_item);
  ~GtkSubmenuHandle() override;
  Status set_text(std::string_view text) override;
  void add_copy(GtkWidget* submenu_item);  // main loop
  std::string label() const;

 private:
  std::shared_ptr<std::vector<GtkWidget*>> items_;
};

// "CmdOrCtrl+Shift+N" as a GTK key and modifiers ("CmdOrCtrl" is Control here).
struct Accelerator {
  unsigned key = 0;
  unsigned modifiers = 0;
};
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tolvex::menu
