/*
 * Looks up menu widgets by string id and reads or changes their label and shortcut. Registration
 * stores a counted GTK reference per id, with items and submenu titles in separate maps that have
 * a mutex each. The label and shortcut calls find the widget under that mutex, let it go, and then
 * do the GTK work in a closure run on the main loop. Shortcuts also need the accel group set
 * beforehand, since without it only the label text changes. Parsing turns accelerator text into
 * the key and modifiers used there.
 */
#include "menu/menu_item_registry.h"

#include <gtk/gtk.h>

#include <sstream>

#include "desktop/main_thread.h"

namespace tolvex::menu {

MenuItemRegistry::~MenuItemRegistry() {
  for (auto& [id, w] : items_) g_object_unref(w);
  for (auto& [id, w] : submenus_) g_object_unref(w);
  if (accel_group_) g_object_unref(accel_group_);
}

void MenuItemRegistry::register_item(const std::string& id, GtkWidget* item) {
  // The new reference comes before the old one is dropped, so registering the same widget again
  // cannot free it: its count goes up by one and back down by one.
  g_object_ref(item);
  std::lock_guard lock(items_mutex_);
  // emplace leaves an existing entry alone, so a repeated id is replaced by hand, the last one
  // winning.
  auto [it, inserted] = items_.emplace(id, item);
  if (!inserted) {
    g_object_unref(it->second);
    it->second = item;
  }
}

void MenuItemRegistry::register_submenu(const std::string& id, GtkWidget* submenu_item) {
  g_object_ref(submenu_item);
  std::lock_guard lock(submenus_mutex_);
  auto [it, inserted] = submenus_.emplace(id, submenu_item);
  if (!inserted) {
    g_object_unref(it->second);
    it->second = submenu_item;
  }
}

void MenuItemRegistry::set_accel_group(GtkAccelGroup* group) {
  // Ref before unref, so passing the group already held cannot free it. Null clears the group.
  if (group) g_object_ref(group);
  if (accel_group_) g_object_unref(accel_group_);
  accel_group_ = group;
}

// The pointer is borrowed from the map and callers must not unref it; null means the id is
// unknown.
GtkWidget* MenuItemRegistry::find_item(const std::string& id) const {
  std::lock_guard lock(items_mutex_);
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

GtkWidget* MenuItemRegistry::find_submenu(const std::string& id) const {
  std::lock_guard lock(submenus_mutex_);
  auto it = submenus_.find(id);
  return it == submenus_.end() ? nullptr : it->second;
}

bool MenuItemRegistry::has_item(const std::string& id) const { return find_item(id) != nullptr; }
bool MenuItemRegistry::has_submenu(const std::string& id) const { return find_submenu(id) != nullptr; }

// Items are searched before submenus, so an id present in both relabels the item. False means an
// unknown id; an error means the main-loop call failed.
Result<bool> MenuItemRegistry::set_label(const std::string& id, const std::string& text) {
  GtkWidget* w = find_item(id);
  if (!w) w = find_submenu(id);
  if (!w) return false;
  auto r = desktop::call_on_main([w, text] { gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str()); });
  if (!r) return std::unexpected(r.error());
  return true;
}

Result<bool> MenuItemRegistry::set_accelerator(const std::string& id, const std::optional<std::string>& accelerator) {
  GtkWidget* w = find_item(id);
  // Checked before parsing: an unknown id gives false even if the accelerator text is bad.
  if (!w) return false;
  std::optional<Accelerator> parsed;
  if (accelerator) parsed = TRY(parse_accelerator(*accelerator));
  GtkAccelGroup* group = accel_group_;
  auto r = desktop::call_on_main([w, parsed, group] {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    // One shortcut per item: drop the old one before adding the new.
    unsigned old_key = 0;
    GdkModifierType old_mods{};
    // The label is where the old shortcut is remembered, and removing it from the group needs that
    // exact key and modifiers.
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &old_key, &old_mods);
    if (group && old_key) gtk_widget_remove_accelerator(w, group, old_key, old_mods);
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
    if (parsed) {
      if (group)
        gtk_widget_add_accelerator(w, "activate", group, parsed->key, GdkModifierType(parsed->modifiers),
                                   GTK_ACCEL_VISIBLE);
      if (GTK_IS_ACCEL_LABEL(child))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), parsed->key, GdkModifierType(parsed->modifiers));
    }
  });
  if (!r) return std::unexpected(r.error());
  return true;
}

std::optional<std::string> MenuItemRegistry::label(const std::string& id) const {
  GtkWidget* w = find_item(id);
  if (!w) w = find_submenu(id);
  // None covers both an unknown id and, below, a failed call; a widget without text gives an empty
  // string instead.
  if (!w) return std::nullopt;
  auto r = desktop::call_on_main([w] {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    return std::string(l ? l : "");
  });
  if (!r) return std::nullopt;
  return *r;
}

std::optional<std::string> MenuItemRegistry::accelerator(const std::string& id) const {
  GtkWidget* w = find_item(id);
  if (!w) return std::nullopt;
  auto r = desktop::call_on_main([w]() -> std::optional<std::string> {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (!GTK_IS_ACCEL_LABEL(child)) return std::nullopt;
    unsigned key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    // A cleared label holds key 0, which counts as no shortcut.
    if (!key) return std::nullopt;
    gchar* name = gtk_accelerator_name(key, mods);
    std::string out = name ? name : "";
    g_free(name);
    return out;
  });
  if (!r) return std::nullopt;
  return *r;
}

Result<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator out;
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, '+')) parts.push_back(part);
  // "CmdOrCtrl++" names the plus key.
  if (!text.empty() && text.back() == '+' && (parts.empty() || !parts.back().empty())) parts.push_back("+");
  if (parts.empty() || parts.back().empty()) return Errf("invalid accelerator `{}`", text);
  // Each part but the last is a modifier: "Ctrl+Shift+N" sets the Control and Shift bits and
  // leaves "N" as the key.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = parts[i];
    for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control")
      out.modifiers |= GDK_CONTROL_MASK;
    else if (m == "cmd" || m == "command" || m == "super" || m == "meta")
      out.modifiers |= GDK_SUPER_MASK;
    else if (m == "shift")
      out.modifiers |= GDK_SHIFT_MASK;
    else if (m == "alt" || m == "option")
      out.modifiers |= GDK_MOD1_MASK;
    else
      return Errf("invalid accelerator `{}`: unknown modifier `{}`", text, parts[i]);
  }
  const std::string& key = parts.back();
  static const std::map<std::string, std::string> kNames = {
      {",", "comma"},   {".", "period"},   {"/", "slash"},         {";", "semicolon"}, {"'", "apostrophe"},
      {"[", "bracketleft"}, {"]", "bracketright"}, {"\\", "backslash"}, {"-", "minus"}, {"=", "equal"},
      {"+", "plus"},    {"`", "grave"},    {"space", "space"},     {"tab", "Tab"},     {"enter", "Return"},
      {"return", "Return"}, {"escape", "Escape"}, {"esc", "Escape"}, {"backspace", "BackSpace"},
      {"delete", "Delete"}, {"up", "Up"},  {"down", "Down"},       {"left", "Left"},   {"right", "Right"},
      {"home", "Home"}, {"end", "End"},    {"pageup", "Page_Up"},  {"pagedown", "Page_Down"}};
  std::string lowered = key;
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  unsigned keyval = 0;
  // Names match in either letter case: "PageUp" is lowered to "pageup" and looked up in GDK as
  // "Page_Up".
  if (auto it = kNames.find(lowered); it != kNames.end()) {
    keyval = gdk_keyval_from_name(it->second.c_str());
  } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(lowered[0]));
  } else if (lowered.size() >= 2 && lowered[0] == 'f' && std::isdigit(static_cast<unsigned char>(lowered[1]))) {
    keyval = gdk_keyval_from_name(("F" + lowered.substr(1)).c_str());
  }
  // 0 is left when no form matched, and VoidSymbol is GDK's answer to an unknown name.
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return Errf("invalid accelerator `{}`: unknown key `{}`", text, key);
  out.key = keyval;
  return out;
}

MenuItemRegistry& registry() {
  // Initialised once, even when threads make the first call together.
  static auto* r = new MenuItemRegistry();  // lives as long as the process
  return *r;
}

}  // namespace tolvex::menu
