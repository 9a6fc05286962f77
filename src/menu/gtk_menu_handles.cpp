#include "menu/gtk_menu_handles.h"

#include <gtk/gtk.h>

#include <map>
#include <sstream>
#include <vector>

#include "desktop/main_thread.h"

namespace tolvex::menu {

GtkMenuItemHandle::GtkMenuItemHandle(GtkWidget* item, GtkAccelGroup* accelerators)
    : item_(GTK_WIDGET(g_object_ref(item))),
      accelerators_(accelerators ? GTK_ACCEL_GROUP(g_object_ref(accelerators)) : nullptr) {}

GtkMenuItemHandle::~GtkMenuItemHandle() {
  auto* item = item_;
  auto* group = accelerators_;
  desktop::post_to_main([item, group] {
    g_object_unref(item);
    if (group) g_object_unref(group);
  });
}

Status GtkMenuItemHandle::set_text(std::string_view text) {
  auto r = desktop::call_on_main([item = item_, t = std::string(text)] { gtk_menu_item_set_label(GTK_MENU_ITEM(item), t.c_str()); });
  if (!r) return std::unexpected(r.error());
  return {};
}

Status GtkMenuItemHandle::set_accelerator(std::optional<std::string_view> accelerator) {
  std::optional<Accelerator> parsed;
  if (accelerator) parsed = TRY(parse_accelerator(*accelerator));
  auto r = desktop::call_on_main([item = item_, group = accelerators_, parsed] {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // One shortcut per item: the old one goes before the new one comes.
    guint old_key = 0;
    GdkModifierType old_mods{};
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &old_key, &old_mods);
    if (group && old_key) gtk_widget_remove_accelerator(item, group, old_key, old_mods);
    if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
    if (!parsed) return;
    if (group)
      gtk_widget_add_accelerator(item, "activate", group, parsed->key, GdkModifierType(parsed->modifiers),
                                 GTK_ACCEL_VISIBLE);
    if (GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), parsed->key, GdkModifierType(parsed->modifiers));
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string GtkMenuItemHandle::label() const {
  auto r = desktop::call_on_main([item = item_] {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return std::string(l ? l : "");
  });
  return r ? *r : std::string();
}

std::optional<std::string> GtkMenuItemHandle::accelerator() const {
  auto r = desktop::call_on_main([item = item_]() -> std::optional<std::string> {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!GTK_IS_ACCEL_LABEL(child)) return std::nullopt;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    if (!key) return std::nullopt;
    gchar* name = gtk_accelerator_name(key, mods);
    std::string out = name ? name : "";
    g_free(name);
    return out;
  });
  return r ? *r : std::nullopt;
}

GtkSubmenuHandle::GtkSubmenuHandle(GtkWidget* submenu_item) : item_(GTK_WIDGET(g_object_ref(submenu_item))) {}

GtkSubmenuHandle::~GtkSubmenuHandle() {
  auto* item = item_;
  desktop::post_to_main([item] { g_object_unref(item); });
}

Status GtkSubmenuHandle::set_text(std::string_view text) {
  auto r = desktop::call_on_main([item = item_, t = std::string(text)] { gtk_menu_item_set_label(GTK_MENU_ITEM(item), t.c_str()); });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string GtkSubmenuHandle::label() const {
  auto r = desktop::call_on_main([item = item_] {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    return std::string(l ? l : "");
  });
  return r ? *r : std::string();
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::vector<std::string> parts;
  std::stringstream ss{std::string(text)};
  std::string part;
  while (std::getline(ss, part, '+')) parts.push_back(part);
  // "CmdOrCtrl++" names the plus key.
  if (text == "+" || text.ends_with("++")) {
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    parts.push_back("+");
  }
  if (parts.empty() || parts.back().empty()) return Errf("invalid accelerator `{}`", text);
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
      {",", "comma"},         {".", "period"},          {"/", "slash"},       {";", "semicolon"},
      {"'", "apostrophe"},    {"[", "bracketleft"},     {"]", "bracketright"}, {"\\", "backslash"},
      {"-", "minus"},         {"=", "equal"},           {"+", "plus"},        {"`", "grave"},
      {"space", "space"},     {"tab", "Tab"},           {"enter", "Return"},  {"return", "Return"},
      {"escape", "Escape"},   {"esc", "Escape"},        {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"up", "Up"},           {"down", "Down"},         {"left", "Left"},     {"right", "Right"},
      {"home", "Home"},       {"end", "End"},           {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}};
  std::string lowered = key;
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  guint keyval = 0;
  if (auto it = kNames.find(lowered); it != kNames.end()) {
    keyval = gdk_keyval_from_name(it->second.c_str());
  } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(lowered[0]));
  } else if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f' &&
             std::isdigit(static_cast<unsigned char>(lowered[1]))) {
    keyval = gdk_keyval_from_name(("F" + lowered.substr(1)).c_str());
  }
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol)
    return Errf("invalid accelerator `{}`: unknown key `{}`", text, key);
  out.key = keyval;
  return out;
}

}  // namespace tolvex::menu
