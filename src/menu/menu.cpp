/*
 * Builds the menu bar and carries out what its items ask for. One routine lays out the submenus
 * for the first window and again for each later one: the first pass registers handles under ids,
 * later passes add their widgets to those handles, so the first bar must be built before any copy.
 * A click arrives with an item id and the window it came from, and goes either to the page as an
 * event or to the shell as an action. An accelerator that does not parse makes the whole build
 * fail, and the half-made bar is released.
 */
#include "menu/menu.h"

#include <gtk/gtk.h>

#include <map>

#include "core/log.h"
#include "desktop/shell.h"
#include "menu_items/menu_items.h"
#include "menu/gtk_menu_handles.h"

namespace tolvex::menu {
namespace {

struct ItemDefinition {
  const char* id;       // nullptr: separator
  const char* label;
  const char* accelerator;
  // A role item's id in the registry, so the page can relabel it too (the
  // click id "role:…" names the action; close window is in two submenus).
  const char* label_id = nullptr;
};

// One is allocated per item and owned by its signal connection. It keeps a bare Shell pointer, so
// the shell has to outlive the menu items.
struct Click {
  desktop::Shell* shell;
  std::string id;
};

// Roles: the platform's standard items, handled here rather than by the page.
constexpr const char* kRolePrefix = "role:";

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* click = static_cast<Click*>(data);
  // A window's own menu bar (or its shortcut) acts in that window.
  handle_menu_event(*click->shell, click->id, desktop::Shell::window_of_menu_widget(GTK_WIDGET(item)));
}

void free_click(gpointer data, GClosure*) { delete static_cast<Click*>(data); }

// The returned item carries a floating reference, which the menu takes over when the item is
// appended.
Result<GtkWidget*> make_item(desktop::Shell& shell, GtkAccelGroup* group, const std::string& id,
                             const std::string& label, const char* accelerator) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Click{&shell, id}, free_click, GConnectFlags(0));
  if (accelerator) {
    auto acc = parse_accelerator(accelerator);
    if (!acc) {
      // Nothing has adopted the new widget yet. Sinking turns its floating reference into an owned
      // one, so the unref destroys it and with it the Click.
      g_object_ref_sink(item);
      g_object_unref(item);
      return std::unexpected(acc.error());
    }
    gtk_widget_add_accelerator(item, "activate", group, acc->key, GdkModifierType(acc->modifiers), GTK_ACCEL_VISIBLE);
    // The label shows the shortcut and remembers it for later changes.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), acc->key, GdkModifierType(acc->modifiers));
  }
  return item;
}

// The top item is returned and not the menu inside it, because handles relabel the top item; fill
// gets the menu back from it.
GtkWidget* add_submenu(GtkWidget* bar, const std::string& label) {
  GtkWidget* top = gtk_menu_item_new_with_label(label.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return top;
}

// Fills a submenu; items with an id (not roles) are registered afterwards.
// Another window's copy joins the registered items instead, with the labels
// and shortcuts they have now.
Status fill(desktop::Shell& shell, menu_items::MenuItemRegistry& registry, GtkAccelGroup* group, GtkWidget* top,
            std::initializer_list<ItemDefinition> items, bool copy) {
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
  std::vector<std::pair<std::string, GtkWidget*>> created;
  for (auto& entry : items) {
    if (!entry.id) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    // A copy starts with no shortcut because add_copy gives it the registered item's current one,
    // which may differ from the default in the table.
    auto item = TRY(make_item(shell, group, entry.id, entry.label, copy ? nullptr : entry.accelerator));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (entry.label_id) {
      // The registry id can differ from the click id. Close window sends "role:close_window" from
      // two submenus, yet is registered as "role_file_close_window" and
      // "role_window_close_window", so each label can be changed alone.
      created.emplace_back(entry.label_id, item);
    } else if (!std::string_view(entry.id).starts_with(kRolePrefix)) {
      created.emplace_back(entry.id, item);
    }
  }
  // Registering waits until the loop above has succeeded, so a submenu with a bad accelerator
  // leaves none of its items in the registry.
  for (auto& [id, item] : created) {
    if (!copy) {
      registry.register_item(id, std::make_shared<GtkMenuItemHandle>(item, group));
    } else if (auto first = std::dynamic_pointer_cast<GtkMenuItemHandle>(registry.item(id))) {
      first->add_copy(item, group);
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> forwarded_menu_event(const std::string& id) {
  auto& events = menu_items::forwarded_menu_events();
  auto it = events.find(id);
  if (it == events.end()) return std::nullopt;
  return it->second;
}

namespace {

// On success the caller owns one reference to the bar and one to the group; on failure both are
// already released.
Result<std::pair<GtkWidget*, GtkAccelGroup*>> build_bar(desktop::Shell& shell, menu_items::MenuItemRegistry& registry,
                                                        bool copy) {
  GtkAccelGroup* group = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  // A new widget's reference is floating. Taking it over here lets fail release the bar with a
  // plain unref, which also takes down the submenus already attached.
  g_object_ref_sink(bar);
  auto fail = [&](std::string error) -> Result<std::pair<GtkWidget*, GtkAccelGroup*>> {
    g_object_unref(bar);
    g_object_unref(group);
    return std::unexpected(std::move(error));
  };
  const std::string product = shell.config().product_name;

  GtkWidget* app = add_submenu(bar, product);
  // The definitions hold bare char pointers, so this string has to live until both the app and
  // help submenus are filled.
  std::string about_label = "关于 " + product;
  if (auto st = fill(shell, registry, group, app,
                     {{"about", about_label.c_str(), nullptr},
                      {"check_for_updates", "检查更新…", nullptr},
                      {"file_open_settings", "设置…", "CmdOrCtrl+,"},
                      {nullptr, nullptr, nullptr},
                      {"role:hide", "隐藏", nullptr, "role_hide"},
                      {"role:hide_others", "隐藏其他", nullptr, "role_hide_others"},
                      {nullptr, nullptr, nullptr},
                      {"role:quit", "退出", "CmdOrCtrl+Q", "role_quit"}},
                     copy);
      !st)
    return fail(st.error());

  struct Sub {
    const char* id;
    const char* label;
    std::initializer_list<ItemDefinition> items;
  };
  const Sub subs[] = {
      {"file_menu", "文件",
       {{"file_new_agent", "新建会话", nullptr},
        {"file_new_worktree_agent", "新建工作树代理", nullptr},
        {"file_new_clone_agent", "新建克隆代理", nullptr},
        {"file_new_window", "新建窗口", "CmdOrCtrl+Shift+N"},
        {nullptr, nullptr, nullptr},
        {"file_add_workspace", "添加工作区…", nullptr},
        {nullptr, nullptr, nullptr},
        {"role:close_window", "关闭窗口", nullptr, "role_file_close_window"}}},
      {"edit_menu", "编辑",
       {{"role:undo", "撤销", nullptr, "role_undo"},
        {"role:redo", "重做", nullptr, "role_redo"},
        {nullptr, nullptr, nullptr},
        {"role:cut", "剪切", nullptr, "role_cut"},
        {"role:copy", "拷贝", nullptr, "role_copy"},
        {"role:paste", "粘贴", nullptr, "role_paste"},
        {"role:select_all", "全选", nullptr, "role_select_all"}}},
      {"composer_menu", "编辑器",
       {{"composer_cycle_model", "切换模型", "CmdOrCtrl+Shift+M"},
        {"composer_cycle_access", "切换访问模式", "CmdOrCtrl+Shift+A"},
        {"composer_cycle_reasoning", "切换推理模式", "CmdOrCtrl+Shift+R"},
        {"composer_cycle_collaboration", "切换协作模式", "Shift+Tab"}}},
      {"view_menu", "视图",
       {{"view_toggle_projects_sidebar", "切换项目侧边栏", nullptr},
        {"view_toggle_git_sidebar", "切换 Git 侧边栏", nullptr},
        {"view_toggle_global_search", "切换全局搜索", "CmdOrCtrl+O"},
        {nullptr, nullptr, nullptr},
        {"view_toggle_debug_panel", "切换调试面板", "CmdOrCtrl+Shift+D"},
        {"view_toggle_terminal", "切换终端", "CmdOrCtrl+Shift+T"},
        {nullptr, nullptr, nullptr},
        {"view_next_agent", "下一个代理", nullptr},
        {"view_prev_agent", "上一个代理", nullptr},
        {"view_next_workspace", "下一个工作区", nullptr},
        {"view_prev_workspace", "上一个工作区", nullptr},
        {nullptr, nullptr, nullptr},
        {"role:fullscreen", "全屏", "F11", "role_fullscreen"}}},
      {"window_menu", "窗口",
       {{"role:minimize", "最小化", nullptr, "role_minimize"},
        {"role:maximize", "缩放", nullptr, "role_maximize"},
        {"window_reload", "重新加载窗口", "CmdOrCtrl+R"},
        {nullptr, nullptr, nullptr},
        {"role:close_window", "关闭窗口", nullptr, "role_window_close_window"}}},
      {"help_menu", "帮助",
       {{"help_documentation", "文档", nullptr},
        {"help_release_notes", "更新说明", nullptr},
        {nullptr, nullptr, nullptr},
        {"help_check_for_updates", "检查更新…", nullptr},
        {"help_about", about_label.c_str(), nullptr}}},
  };
  for (auto& sub : subs) {
    GtkWidget* top = add_submenu(bar, sub.label);
    if (auto st = fill(shell, registry, group, top, sub.items, copy); !st) return fail(st.error());
    if (!copy) {
      // These handles are what relabel the top-level titles; the app submenu above is titled with
      // the product name and gets no such handle.
      registry.register_submenu(sub.id, std::make_shared<GtkSubmenuHandle>(top));
    } else if (auto first = std::dynamic_pointer_cast<GtkSubmenuHandle>(registry.submenu(sub.id))) {
      first->add_copy(top);
    }
  }
  return std::pair{bar, group};
}

}  // namespace

Result<GtkWidget*> build_menu(desktop::Shell& shell, menu_items::MenuItemRegistry& registry) {
  auto [bar, group] = TRY(build_bar(shell, registry, false));
  shell.set_app_menu(bar, group);
  g_object_unref(group);
  g_object_unref(bar);  // the shell holds it now
  // Each further window with a menu gets a copy of its own, kept in step.
  shell.set_menu_factory([&shell, &registry]() -> std::pair<GtkWidget*, GtkAccelGroup*> {
    // Runs whenever the shell asks, so the captured shell and registry must still exist then.
    auto made = build_bar(shell, registry, true);
    if (!made) {
      // A failure costs only this window its menu: it is logged and a null pair is returned.
      log::warn("[menu] another window's menu bar: {}", made.error());
      return {nullptr, nullptr};
    }
    // The window takes the bar and the group; ours go.
    g_object_force_floating(G_OBJECT(made->first));
    return *made;
  });
  // Borrowed: the reference this function held was given up above, so callers must not unref it.
  return bar;
}

std::optional<std::string> resolve_target_webview_window(desktop::Shell& shell) {
  for (auto& label : shell.window_labels()) {
    // A failed focus query counts as not focused, so the search goes on.
    auto focused = shell.is_focused(label);
    if (focused && *focused) return label;
  }
  if (shell.has_window("main")) return std::string("main");
  return std::nullopt;
}

void open_about_window(desktop::Shell& shell) {
  // The label is the key: while an "about" window exists, a second request just raises it.
  if (shell.has_window("about")) {
    (void)shell.show("about");
    (void)shell.focus("about");
    return;
  }
  desktop::WindowOptions o;
  o.label = "about";
  o.url = "index.html?window=about";
  o.title = "关于 " + shell.config().product_name;
  o.width = 360;
  o.height = 240;
  o.resizable = false;
  o.center = true;
  o.restore_state = false;
  if (auto st = shell.create_window(std::move(o)); !st) log::warn("[menu] about window: {}", st.error());
}

// The order of the tests matters. Forwarded ids leave first, then the update check, About and
// quit, which need no target window; what is left acts on one window and does nothing if none can
// be found.
void handle_menu_event(desktop::Shell& shell, const std::string& id, const std::string& window) {
  // From a window's own menu bar: that window acts (each workbench window
  // has its bar, and one window's choice is not another's).
  const bool from_window = !window.empty() && shell.has_window(window);
  if (auto event = forwarded_menu_event(id); event && from_window) {
    (void)shell.show(window);
    (void)shell.focus(window);
    // Addressed to the clicked window alone, whereas the branch below names no window and brings
    // main forward.
    shell.emit_text_to(window, *event, "null");
    return;
  }
  if (auto event = forwarded_menu_event(id)) {
    if (shell.has_window("main")) {
      (void)shell.show("main");
      (void)shell.focus("main");
    }
    shell.emit_text(*event, "null");
    return;
  }
  if (id == "check_for_updates" || id == "help_check_for_updates") {
    // The answer is shown in the main window.
    if (shell.has_window("main")) {
      (void)shell.show("main");
      (void)shell.focus("main");
    }
    return shell.emit_text(menu_items::kUpdaterCheckEvent, "null");
  }
  if (id == "about" || id == "help_about") return open_about_window(shell);
  if (id == "file_quit" || id == "role:quit") return shell.request_exit(0);

  // A window name that is empty or no longer exists falls back to the focused window, then main.
  auto target = from_window ? std::optional(window) : resolve_target_webview_window(shell);
  if (!target) return;
  const std::string& t = *target;
  // Two ids below look alike but differ: "window_maximize" only maximizes, while "role:maximize"
  // toggles.
  if (id == "window_reload") {
    (void)shell.show(t);
    (void)shell.focus(t);
    (void)shell.reload(t);
  } else if (id == "view_fullscreen" || id == "role:fullscreen") {
    // If the state cannot be read it counts as not fullscreen, so the request is to turn it on.
    auto fs = shell.is_fullscreen(t);
    (void)shell.set_fullscreen(t, !(fs && *fs));
  } else if (id == "window_minimize" || id == "role:minimize") {
    (void)shell.minimize(t);
  } else if (id == "window_maximize") {
    (void)shell.maximize(t);
  } else if (id == "role:maximize") {
    (void)shell.toggle_maximize(t);
  } else if (id == "window_close" || id == "file_close_window" || id == "role:close_window") {
    (void)shell.close(t);
  } else if (id == "role:hide") {
    (void)shell.hide(t);
  } else if (id == "role:hide_others") {
    for (auto& label : shell.window_labels())
      if (label != t) (void)shell.hide(label);
  } else if (id.starts_with(kRolePrefix)) {
    static const std::map<std::string, std::string> kEditing = {
        {"role:undo", "Undo"}, {"role:redo", "Redo"},   {"role:cut", "Cut"},
        {"role:copy", "Copy"}, {"role:paste", "Paste"}, {"role:select_all", "SelectAll"}};
    // Only the six editing roles are in the table; another role id that got this far does nothing.
    if (auto it = kEditing.find(id); it != kEditing.end()) (void)shell.editing_command(t, it->second);
  }
}

}  // namespace tolvex::menu
