/*
 * Keeps one menu entry in step across several windows' menu bars. Each handle holds a shared list
 * of GTK widgets, with the first entry as the reference: its label and shortcut are what readers
 * get and what a later copy starts from. Setters hop to the main loop, prune copies that have left
 * their menu, then write to those that remain. The closures capture the shared list and not the
 * handle, so one that is still queued when the handle dies has valid data. The accelerator parser
 * turns text into the key and modifiers that the setters apply.
 */
#include "menu/gtk_menu_handles.h"

#include <gtk/gtk.h>

#include <map>
#include <sstream>
#include <vector>

#include "desktop/main_thread.h"

namespace tolvex::menu {

namespace {

using Copy = GtkMenuItemHandle::Copy;

// A later window's copy whose window has gone is out of every menu.
void drop_gone(std::vector<Copy>& copies) {
  // Walking backwards keeps the lower indexes valid across an erase. The test stops before index
  // 0, so with three copies it visits 2 and then 1; the first copy stays even without a parent,
  // which is what lets other code call front() unchecked.
  for (std::size_t i = copies.size(); i-- > 1;)
    if (!gtk_widget_get_parent(copies[i].item)) {
      g_object_unref(copies[i].item);
      if (copies[i].accelerators) g_object_unref(copies[i].accelerators);
      copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// The accel label inside the item is the record of the current shortcut, while the accel group
// makes the key press work. Both must change together, or the next call would look for the wrong
// old key.
void apply_accelerator(const Copy& copy, std::optional<Accelerator> parsed) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(copy.item));
  // One shortcut per item: the old one goes before the new one comes.
  guint old_key = 0;
  GdkModifierType old_mods{};
  if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &old_key, &old_mods);
  if (copy.accelerators && old_key) gtk_widget_remove_accelerator(copy.item, copy.accelerators, old_key, old_mods);
  if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
  // No new shortcut means removal: the old binding and label are cleared by now.
  if (!parsed) return;
  if (copy.accelerators)
    gtk_widget_add_accelerator(copy.item, "activate", copy.accelerators, parsed->key, GdkModifierType(parsed->modifiers),
                               GTK_ACCEL_VISIBLE);
  if (GTK_IS_ACCEL_LABEL(child))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), parsed->key, GdkModifierType(parsed->modifiers));
}

std::optional<Accelerator> accelerator_of(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_ACCEL_LABEL(child)) return std::nullopt;
  Accelerator a;
  GdkModifierType mods{};
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &a.key, &mods);
  a.modifiers = mods;
  // Key 0 is what a cleared label holds, so it reads as no shortcut.
  if (!a.key) return std::nullopt;
  return a;
}

}  // namespace

// Each reference taken here or in add_copy is given back once, either in drop_gone or by the
// destructor's posted closure.
GtkMenuItemHandle::GtkMenuItemHandle(GtkWidget* item, GtkAccelGroup* accelerators)
    : copies_(std::make_shared<std::vector<Copy>>(
          std::vector<Copy>{{GTK_WIDGET(g_object_ref(item)),
                             accelerators ? GTK_ACCEL_GROUP(g_object_ref(accelerators)) : nullptr}})) {}

GtkMenuItemHandle::~GtkMenuItemHandle() {
  desktop::post_to_main([copies = copies_] {
    for (auto& c : *copies) {
      g_object_unref(c.item);
      if (c.accelerators) g_object_unref(c.accelerators);
    }
    // Emptying the list keeps any other holder from seeing pointers whose references are gone.
    copies->clear();
  });
}

void GtkMenuItemHandle::add_copy(GtkWidget* item, GtkAccelGroup* accelerators) {
  Copy copy{GTK_WIDGET(g_object_ref(item)), accelerators ? GTK_ACCEL_GROUP(g_object_ref(accelerators)) : nullptr};
  // This reference points into the vector, so it is used up before push_back, which may
  // reallocate.
  const Copy& first = copies_->front();
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(first.item));
  gtk_menu_item_set_label(GTK_MENU_ITEM(copy.item), label ? label : "");
  apply_accelerator(copy, accelerator_of(first.item));
  copies_->push_back(copy);
}

Status GtkMenuItemHandle::set_text(std::string_view text) {
  // The text is copied because a string_view may not be null-terminated, and GTK needs a C string.
  auto r = desktop::call_on_main([copies = copies_, t = std::string(text)] {
    drop_gone(*copies);
    for (auto& c : *copies) gtk_menu_item_set_label(GTK_MENU_ITEM(c.item), t.c_str());
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

Status GtkMenuItemHandle::set_accelerator(std::optional<std::string_view> accelerator) {
  std::optional<Accelerator> parsed;
  // Parsing comes first, so a bad string returns its error with the old shortcut untouched;
  // nullopt skips parsing and removes the shortcut.
  if (accelerator) parsed = TRY(parse_accelerator(*accelerator));
  auto r = desktop::call_on_main([copies = copies_, parsed] {
    drop_gone(*copies);
    for (auto& c : *copies) apply_accelerator(c, parsed);
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string GtkMenuItemHandle::label() const {
  auto r = desktop::call_on_main([copies = copies_] {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(copies->front().item));
    return std::string(l ? l : "");
  });
  return r ? *r : std::string();
}

std::optional<std::string> GtkMenuItemHandle::accelerator() const {
  auto r = desktop::call_on_main([copies = copies_]() -> std::optional<std::string> {
    auto a = accelerator_of(copies->front().item);
    if (!a) return std::nullopt;
    // GTK allocates this name, so it is copied and then released with g_free.
    gchar* name = gtk_accelerator_name(a->key, GdkModifierType(a->modifiers));
    std::string out = name ? name : "";
    g_free(name);
    return out;
  });
  return r ? *r : std::nullopt;
}

GtkSubmenuHandle::GtkSubmenuHandle(GtkWidget* submenu_item)
    : items_(std::make_shared<std::vector<GtkWidget*>>(std::vector<GtkWidget*>{GTK_WIDGET(g_object_ref(submenu_item))})) {}

GtkSubmenuHandle::~GtkSubmenuHandle() {
  desktop::post_to_main([items = items_] {
    for (auto* item : *items) g_object_unref(item);
    items->clear();
  });
}

void GtkSubmenuHandle::add_copy(GtkWidget* submenu_item) {
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(items_->front()));
  gtk_menu_item_set_label(GTK_MENU_ITEM(submenu_item), label ? label : "");
  items_->push_back(GTK_WIDGET(g_object_ref(submenu_item)));
}

Status GtkSubmenuHandle::set_text(std::string_view text) {
  auto r = desktop::call_on_main([items = items_, t = std::string(text)] {
    // The same backwards prune as for items, again sparing index 0.
    for (std::size_t i = items->size(); i-- > 1;)
      if (!gtk_widget_get_parent((*items)[i])) {
        g_object_unref((*items)[i]);
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(i));
      }
    for (auto* item : *items) gtk_menu_item_set_label(GTK_MENU_ITEM(item), t.c_str());
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string GtkSubmenuHandle::label() const {
  auto r = desktop::call_on_main([items = items_] {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(items->front()));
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
    // "CmdOrCtrl++" splits into "CmdOrCtrl" and an empty part, because getline yields nothing
    // after a final separator. The empty part is replaced by "+", leaving one modifier and the
    // plus key. A lone "+" ends as just the key.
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
    // The lowered letter is used, so "N" and "n" give the same key; Shift comes only from a named
    // modifier.
    keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(lowered[0]));
  } else if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f' &&
             std::isdigit(static_cast<unsigned char>(lowered[1]))) {
    keyval = gdk_keyval_from_name(("F" + lowered.substr(1)).c_str());
  }
  // 0 means no branch matched; GDK returns VoidSymbol for a name it does not know, as with "f99",
  // which is looked up as "F99".
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol)
    return Errf("invalid accelerator `{}`: unknown key `{}`", text, key);
  out.key = keyval;
  return out;
}

}  // namespace tolvex::menu
