// The native menu, the pet window and the desktop's own commands, through the
// dispatcher as the pages reach them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "desktop/commands.h"
#include "desktop/open_paths.h"
#include "desktop_app/desktop_program.h"
#include "menu_items/commands.h"
#include "menu_items/menu_items.h"
#include "desktop/open_paths.h"
#include "menu/gtk_menu_handles.h"
#include "menu/menu.h"
#include "claude_program.h"
#include "page_driver.h"
#include "pet_window/commands.h"
#include "program_fixture.h"
#include "pet_window/pet_window.h"
#include "renderer_stability/commands.h"
#include "shell_fixture.h"
#include "window/commands.h"
#include "window/window.h"
#include "support/temp_dir.h"
#include "support/x_windows.h"
#include "real_program.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// Gives the error text of a failed result and an empty string for a successful one, so comparing
// it with an expected message also fails when the call unexpectedly succeeds.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : std::string(r.error());
}

// The fixture's shell with the desktop commands behind a real dispatcher.
struct DesktopFixture : ShellFixture {
  // Collects the bindings of each command group in one binder, copies them into a registry and
  // moves that registry into the dispatcher, so a group registered after add_bindings would not be
  // reachable through call(). The checks here are EXPECT because ASSERT returns from the enclosing
  // function, which a constructor does not allow; a failed registration is recorded and
  // construction goes on.
  DesktopFixture() {
    desktop_app::install_window_handlers(*shell);
    command_registry::Binder binder;
    std::weak_ptr<desktop::Shell> weak = shell;
    // The callback holds the shell weakly and locks it when it runs, so the command table does not
    // keep the shell alive and the callback does nothing once the shell is gone.
    EXPECT_TRUE(menu_items::register_menu_items(binder, menus, [weak] {
      if (auto s = weak.lock()) pet_window::scrub_pet_if_exists(*s);
    }));
    EXPECT_TRUE(window::register_window(binder, weak));
    EXPECT_TRUE(pet_window::register_pet_window(binder, weak));
    EXPECT_TRUE(desktop::register_desktop(binder));
    // The platform hook table the window's page asks for.
    EXPECT_TRUE(renderer_stability::register_renderer_stability(binder, {}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    desktop_dispatcher = std::make_unique<command_registry::Dispatcher>(
        std::move(registry), command_registry::CommandServices{}, app_origin_options());
  }

  // Runs a command as if the page of the given window had sent it: both labels are set, so the
  // window and its webview agree on who is calling. Tests often add value_or("error") to the
  // result; a failed call then becomes the string "error", which equals neither null, a boolean
  // nor an array, so one comparison checks both success and value.
  Result<json> call(const std::string& name, json args = json::object(), const std::string& window = "main") {
    auto inv = make_invocation(name, args);
    inv.window_label = window;
    inv.webview_label = window;
    return call_and_pump([this](command_registry::Invocation i) { desktop_dispatcher->invoke(std::move(i)); },
                         std::move(inv));
  }

  // Created before the constructor body runs, which hands it to the menu commands. The tests fill
  // the same registry later with build_menu, and the commands then find those items because both
  // sides share this one object.
  std::shared_ptr<menu_items::MenuItemRegistry> menus = std::make_shared<menu_items::MenuItemRegistry>();
  std::unique_ptr<command_registry::Dispatcher> desktop_dispatcher;
};

TEST(NativeMenu, RegistersItsItemsAndSubmenus) {
  DesktopFixture f;
  ASSERT_TRUE(menu::build_menu(*f.shell, *f.menus));
  const char* items[] = {"about", "check_for_updates", "file_open_settings", "file_new_agent",
                         "file_new_worktree_agent", "file_new_clone_agent", "file_new_window", "file_add_workspace",
                         "composer_cycle_model", "composer_cycle_access", "composer_cycle_reasoning",
                         "composer_cycle_collaboration", "view_toggle_projects_sidebar", "view_toggle_git_sidebar",
                         "view_toggle_global_search", "view_toggle_debug_panel", "view_toggle_terminal",
                         "view_next_agent", "view_prev_agent", "view_next_workspace", "view_prev_workspace",
                         "window_reload", "help_documentation", "help_release_notes",
                         "help_check_for_updates", "help_about",
                         // the standard items, so that the page can relabel them
                         "role_hide", "role_hide_others", "role_quit", "role_file_close_window", "role_undo",
                         "role_redo", "role_cut", "role_copy", "role_paste", "role_select_all", "role_fullscreen",
                         "role_minimize", "role_maximize", "role_window_close_window"};
  for (auto* id : items) EXPECT_TRUE(f.menus->item(id)) << id;
  auto new_window = std::dynamic_pointer_cast<menu::GtkMenuItemHandle>(f.menus->item("file_new_window"));
  // The labels the menu starts with, before a page has renamed anything. The shortcut is in GTK's
  // notation, and value_or turns a missing one into an empty string that fails the comparison.
  EXPECT_EQ(new_window->label(), "新建窗口");
  EXPECT_EQ(new_window->accelerator().value_or(""), "<Primary><Shift>n");
  for (auto* id : {"file_menu", "edit_menu", "composer_menu", "view_menu", "window_menu", "help_menu"})
    EXPECT_TRUE(f.menus->submenu(id)) << id;
  // Ids of standard items are spelled with an underscore, as in role_quit above; the form with a
  // colon must find nothing.
  EXPECT_FALSE(f.menus->item("role:quit"));
  auto about = std::dynamic_pointer_cast<menu::GtkMenuItemHandle>(f.menus->item("about"));
  EXPECT_EQ(about->label(), "关于 Vantiro Code");
  auto undo = std::dynamic_pointer_cast<menu::GtkMenuItemHandle>(f.menus->item("role_undo"));
  EXPECT_EQ(undo->label(), "撤销");
}

TEST(NativeMenu, LabelsAndShortcutsChangeThroughTheCommands) {
  DesktopFixture f;
  ASSERT_TRUE(menu::build_menu(*f.shell, *f.menus));
  auto terminal = std::dynamic_pointer_cast<menu::GtkMenuItemHandle>(f.menus->item("view_toggle_terminal"));
  auto view = std::dynamic_pointer_cast<menu::GtkSubmenuHandle>(f.menus->submenu("view_menu"));
  EXPECT_EQ(terminal->accelerator().value_or(""), "<Primary><Shift>t");

  // One known id and one unknown id in the same call: the command still answers null and the known
  // label is changed. nlohmann reads a braced list as an object when each element is a pair
  // starting with a string, and as an array otherwise, so "updates" is an array of two objects
  // here.
  EXPECT_EQ(f.call("menu_update_labels", {{"updates", {{{"id", "view_menu"}, {"text", "View"}},
                                                       {{"id", "nope"}, {"text", "x"}}}}})
                .value_or("error"),
            nullptr);
  EXPECT_EQ(view->label(), "View");
  // A null accelerator takes the shortcut away, which is different from a text that cannot be
  // parsed: that one is refused further down.
  EXPECT_EQ(f.call("menu_set_accelerators", {{"updates", {{{"id", "view_toggle_terminal"}, {"accelerator", nullptr}}}}})
                .value_or("error"),
            nullptr);
  EXPECT_FALSE(terminal->accelerator());
  EXPECT_TRUE(f.call("menu_set_accelerators",
                     {{"updates", {{{"id", "view_toggle_terminal"}, {"accelerator", "CmdOrCtrl+Alt+F5"}}}}}));
  EXPECT_EQ(terminal->accelerator().value_or(""), "<Primary><Alt>F5");
  // The modifier is not one the parser knows, so the whole call fails. The item must still carry
  // the F5 shortcut set just before, not be left without one.
  auto bad = f.call("menu_set_accelerators", {{"updates", {{{"id", "view_toggle_terminal"}, {"accelerator", "Hyper+Q"}}}}});
  EXPECT_FALSE(bad);
  EXPECT_EQ(terminal->accelerator().value_or(""), "<Primary><Alt>F5") << "a refused shortcut changes nothing";
}

TEST(NativeMenu, ClicksForwardEventsAndActOnWindows) {
  DesktopFixture f;
  ASSERT_TRUE(menu::build_menu(*f.shell, *f.menus));
  auto o = f.window("main");
  // The window starts hidden so that the visibility check after the first click shows that the
  // click itself brought it forward.
  o.visible = false;
  ASSERT_TRUE(f.shell->create_window(o));
  // The page must be up before a click is handled, because the event is observed through the
  // report that the page sends back.
  ASSERT_TRUE(f.reports.wait("ready:/index.html"));

  menu::handle_menu_event(*f.shell, "file_new_agent");
  auto event = f.reports.wait("menu-new-agent");
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->is_null());
  EXPECT_EQ(f.shell->is_visible("main").value_or(false), true);

  // The update check's answer is shown in the main window, so it comes forward.
  ASSERT_TRUE(f.shell->hide("main"));
  menu::handle_menu_event(*f.shell, "check_for_updates");
  EXPECT_TRUE(pump_until([&] { return f.shell->is_visible("main").value_or(false); }));

  // Two clicks in a row must share one window. The short pump gives a second window time to appear
  // before the labels are counted.
  menu::handle_menu_event(*f.shell, "about");
  menu::handle_menu_event(*f.shell, "about");
  pump_for(std::chrono::milliseconds(100));
  auto labels = f.shell->window_labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "about"), 1);

  // An unknown id does nothing: no window, no event.
  auto windows_before = f.shell->window_labels();
  auto reports_before = f.reports.size();
  menu::handle_menu_event(*f.shell, "no_such_item");
  // Absence cannot be waited for, so a known click follows the unknown one and its report ends the
  // wait. It is the second report of that name, the first having come from the click at the start,
  // and the total may grow by exactly one.
  menu::handle_menu_event(*f.shell, "file_new_agent");  // a known one after it, as a marker
  ASSERT_TRUE(pump_until([&] { return f.reports.count("menu-new-agent") == 2; }));
  EXPECT_EQ(f.shell->window_labels(), windows_before);
  EXPECT_EQ(f.reports.size(), reports_before + 1) << "only the marker's report arrived";
  EXPECT_EQ(menu::forwarded_menu_event("composer_cycle_collaboration").value_or(""), "menu-composer-cycle-collaboration");
  // This item is handled inside the program by opening a window, so it has no event name to
  // forward to a page.
  EXPECT_FALSE(menu::forwarded_menu_event("about"));
}

// The menu bar of the window with this role (its label), and the labels of its
// submenus.
GtkWidget* menu_bar_of(const std::string& role) {
  // Walks the matching window depth first with an explicit stack and stops at the first menu bar.
  // The result is null when no window has the role or its bar is not there yet, so callers can
  // poll it. The pointer is borrowed and stays good only as long as the window keeps the bar.
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next) {
    const char* own = gtk_window_get_role(GTK_WINDOW(it->data));
    if (!own || own != role) continue;
    std::vector<GtkWidget*> stack{GTK_WIDGET(it->data)};
    while (!stack.empty() && !found) {
      GtkWidget* w = stack.back();
      stack.pop_back();
      if (GTK_IS_MENU_BAR(w)) found = w;
      else if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next) stack.push_back(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    }
  }
  // The list belongs to the caller but the widgets in it do not, so the list nodes are freed and
  // no widget is released. The child lists follow the same rule.
  g_list_free(windows);
  return found;
}

// The window's widgets by type, for a failure's message.
std::string widget_tree_of(const std::string& role) {
  // Each toplevel gets a bracket with its role, or "-" if it has none, and the type names are
  // added just for the role asked for, as in "[main:][main-2: GtkWindow GtkBox ...]". This tells a
  // missing window apart from one that lacks a menu bar. Siblings come out last first, because
  // they are popped from a stack.
  std::string out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    const char* own = gtk_window_get_role(GTK_WINDOW(it->data));
    out += std::string("[") + (own ? own : "-") + ":";
    if (own && own == role) {
      std::vector<GtkWidget*> stack{GTK_WIDGET(it->data)};
      while (!stack.empty()) {
        GtkWidget* w = stack.back();
        stack.pop_back();
        out += std::string(" ") + G_OBJECT_TYPE_NAME(w);
        if (GTK_IS_CONTAINER(w)) {
          GList* children = gtk_container_get_children(GTK_CONTAINER(w));
          for (GList* c = children; c; c = c->next) stack.push_back(GTK_WIDGET(c->data));
          g_list_free(children);
        }
      }
    }
    out += "]";
  }
  g_list_free(windows);
  return out;
}

// Lists the direct children in menu order. Separators are menu items too in GTK's type tree, so
// they are left out by name; an item without a label stays in as an empty string and keeps the
// positions comparable between two menus.
std::vector<std::string> labels_in(GtkWidget* menu) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_MENU_ITEM(c->data) && !GTK_IS_SEPARATOR_MENU_ITEM(c->data)) {
      const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
      out.emplace_back(l ? l : "");
    }
  g_list_free(children);
  return out;
}

// Looks at direct children only and wants the exact text, returning the first match or null. Since
// labels change when the page names the menu, a caller may have to poll until the expected
// language is in place.
GtkWidget* item_labelled(GtkWidget* menu, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c && !found; c = c->next)
    if (GTK_IS_MENU_ITEM(c->data)) {
      const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
      if (l && l == label) found = GTK_WIDGET(c->data);
    }
  g_list_free(children);
  return found;
}

// The middle of a shown widget, in screen coordinates.
std::optional<std::pair<int, int>> middle_on_screen(GtkWidget* w) {
  // An item of a menu that is still closed is not mapped and has no place on the screen. The empty
  // result means "not yet" to click_on, which tries again.
  if (!w || !gtk_widget_get_mapped(w)) return std::nullopt;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window) return std::nullopt;
  int ox = 0, oy = 0, x = 0, y = 0;
  gdk_window_get_origin(window, &ox, &oy);
  if (!gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return std::nullopt;
  // The window's origin on the screen, plus the widget's offset inside that window, plus half its
  // size. With an origin of (100, 50), an offset of (10, 5) and a size of 60 by 20 the point is
  // (140, 65).
  return std::pair{ox + x + gtk_widget_get_allocated_width(w) / 2, oy + y + gtk_widget_get_allocated_height(w) / 2};
}

// Clicks a shown widget with the mouse, as a person does.
bool click_on(FakeMouse& mouse, GtkWidget* w) {
  std::optional<std::pair<int, int>> at;
  // The position is stored by the same poll that finds the widget shown, so the click uses fresh
  // coordinates. If the widget does not appear in time the function returns false and the mouse is
  // left alone.
  if (!pump_until([&] { return (at = middle_on_screen(w)).has_value(); })) return false;
  mouse.glide_to(at->first, at->second, 8);
  mouse.press();
  mouse.release();
  return true;
}

// The real program: File → New window, clicked in the menu bar, reaches the
// page, which asks the program for another workbench window. It opens in
// this program (a second start would only bring the first window back), under
// a label its page reads (it keeps its own tabs by it), a
// step off the first where both are seen, with a menu bar of its own that
// acts in it; closing it leaves the main one.
TEST(NativeMenu, NewWindowOpensAnotherWorkbench) {
  ProgramFixture f;
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  auto& shell = f.program->shell();
  ASSERT_TRUE(pump_until([&] { return shell.is_visible("main").value_or(false); }));
  GtkWidget* bar = menu_bar_of("main");
  ASSERT_TRUE(bar);
  // The page has named the menu in its language.
  ASSERT_TRUE(pump_until([&] { return item_labelled(bar, "File") != nullptr; }));
  GtkWidget* file = item_labelled(bar, "File");
  FakeMouse mouse;
  ASSERT_TRUE(mouse.ok());
  ASSERT_TRUE(click_on(mouse, file));
  // The item can be looked up whether or not the opened menu has reached the screen; click_on then
  // waits until it can be clicked.
  GtkWidget* new_window = item_labelled(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file)), "New Window");
  ASSERT_TRUE(new_window) << ::testing::PrintToString(labels_in(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file))));
  ASSERT_TRUE(click_on(mouse, new_window));
  ASSERT_TRUE(pump_until([&] { return shell.has_window("main-2"); }));
  PageDriver second(f, "main-2");
  ASSERT_TRUE(second.wait_for("navigation", "Workspaces"));
  EXPECT_TRUE(shell.is_visible("main-2").value_or(false));
  // Its page knows which window it is, and keeps its tabs under that name.
  EXPECT_EQ(second.evaluate("String(new URLSearchParams(location.search).get('window'))"), "main-2");
  // The first window's address has no such parameter, so get() returns null and String() makes it
  // the text "null".
  EXPECT_EQ(page.evaluate("String(new URLSearchParams(location.search).get('window'))"), "null");

  // A window of the program: its own menu bar, named as the first one's.
  GtkWidget* second_bar = nullptr;
  // The bar found is kept from the poll itself. Comparing it with the first bar makes sure that
  // the new window has its own widget and that the label comparisons below are not made against
  // the same menu.
  ASSERT_TRUE(pump_until([&] { return (second_bar = menu_bar_of("main-2")) != nullptr && second_bar != bar; }))
      << "the new window has no menu bar: " << widget_tree_of("main-2");
  EXPECT_EQ(labels_in(second_bar), labels_in(bar));
  GtkWidget* second_file = item_labelled(second_bar, "File");
  ASSERT_TRUE(second_file);
  EXPECT_EQ(labels_in(gtk_menu_item_get_submenu(GTK_MENU_ITEM(second_file))),
            labels_in(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file))));
  // Where it can be seen: not over the first, and on the screen.
  auto first_at = shell.outer_position("main");
  auto second_at = shell.outer_position("main-2");
  auto size = shell.inner_size("main-2");
  auto monitor = shell.primary_monitor();
  // The monitor is checked twice: the query has to succeed, and it has to have found a monitor.
  // Both are needed before its width and height are read.
  ASSERT_TRUE(first_at && second_at && size && monitor && *monitor);
  EXPECT_NE(*second_at, *first_at) << "the new window lies exactly over the first";
  EXPECT_GE(second_at->first, 0);
  EXPECT_GE(second_at->second, 0);
  EXPECT_LE(second_at->first + size->first, (*monitor)->width);
  EXPECT_LE(second_at->second + size->second, (*monitor)->height);
  screen_shot("new-window-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));

  // Its shortcuts act in it: the sidebar key folds the new window's sidebar only.
  ASSERT_TRUE(pump_until([&] { return press_keys_in_x_window_with_role("main-2", "ctrl+shift+p"); }));
  EXPECT_TRUE(second.wait_for("button", "Show sidebar")) << second.evaluate("document.body.innerText");
  // Asked after the second window has shown the button, so a key press that had reached both
  // windows has had time to show here as well.
  EXPECT_FALSE(page.evaluate("String(!!window.__driver.find('button', 'Show sidebar'))") == "true")
      << "the first window's sidebar folded too";

  // A second one takes the next label.
  menu::handle_menu_event(shell, "file_new_window", "main-2");
  ASSERT_TRUE(pump_until([&] { return shell.has_window("main-3"); }));
  ASSERT_TRUE(shell.close("main-2"));
  ASSERT_TRUE(pump_until([&] { return !shell.has_window("main-2"); }));
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_TRUE(shell.has_window("main-3"));
}

// Two windows of one program, each with Settings open, each add an open-in
// target; the second saves after it has heard the first's save (the theme the
// first then turned dark shows it): what the second typed stayed, and both
// targets are kept and shown in both windows.
TEST(SettingsInTwoWindows, OpenInTargetsAddedInEachAreBothKept) {
  ProgramFixture f;
  ASSERT_TRUE(f.wait_for_page());
  PageDriver first(f);
  ASSERT_TRUE(first.wait_for("navigation", "Workspaces"));
  auto& shell = f.program->shell();
  menu::handle_menu_event(shell, "file_new_window", "main");
  ASSERT_TRUE(pump_until([&] { return shell.has_window("main-2"); }));
  PageDriver second(f, "main-2");
  ASSERT_TRUE(second.wait_for("navigation", "Workspaces"));

  // The new one is the seventh, after the six built-in targets.
  auto add_target = [](PageDriver& page, const std::string& name) {
    // The group is found by this name, and its name follows the Name field: once that is filled,
    // the group is called "Target 7: First opener", for example. The program therefore has to be
    // filled in first and the name last, or the later lookup would miss the group.
    const std::string fresh = "Target 7: unnamed";
    return page.click("button", "Settings", "navigation", "Workspaces") && page.wait_for("region", "Open in") &&
           page.click("button", "Add a target", "region", "Open in") && page.wait_for("group", fresh, "region", "Open in") &&
           page.fill("textbox", "Program to run", "/usr/bin/true", "group", fresh) &&
           page.fill("textbox", "Name", name, "group", fresh);
  };
  ASSERT_TRUE(add_target(first, "First opener")) << first.evaluate("document.body.innerText");
  // Both windows hold an unsaved seventh target before either one saves, which is the conflict
  // this test is about.
  ASSERT_TRUE(add_target(second, "Second opener")) << second.evaluate("document.body.innerText");
  ASSERT_TRUE(first.click("button", "Save the targets", "region", "Open in"));
  ASSERT_TRUE(first.wait_for("status", "Saved.", "region", "Open in")) << first.evaluate("document.body.innerText");
  // A second change that can be seen from outside: when the other window turns dark, it has taken
  // in settings from the first one while its own draft was still open.
  ASSERT_TRUE(first.choose("Theme", "dark"));
  ASSERT_TRUE(pump_until([&] { return second.evaluate("String(document.documentElement.dataset.theme)") == "dark"; }))
      << "the second window never heard the first's saves";
  ASSERT_TRUE(second.wait_for("group", "Target 7: Second opener", "region", "Open in"))
      << "what the second window typed is gone: " << second.evaluate("document.body.innerText");
  // The comma expression makes the script return a plain string, and the optional call keeps a
  // missing group from throwing.
  second.evaluate("(window.__driver.find('group', 'Target 7: Second opener')?.scrollIntoView(), 'ok')");
  second.screenshot("second-window-still-editing");
  ASSERT_TRUE(second.click("button", "Save the targets", "region", "Open in"));
  ASSERT_TRUE(second.wait_for("status", "Saved.", "region", "Open in")) << second.evaluate("document.body.innerText");

  auto saved = f.page_call("get_app_settings", json::object());
  std::vector<std::string> labels;
  for (const auto& target : saved["openAppTargets"]) labels.push_back(target.value("label", ""));
  // The order matters: the built-in targets, then the one saved first, then the one saved second.
  // Had the second save written back just its own list, "First opener" would be missing.
  EXPECT_EQ(labels, (std::vector<std::string>{"VS Code", "Cursor", "Zed", "Ghostty", "Antigravity", "Finder", "First opener",
                                              "Second opener"}));
  // The second window's own draft was number 7 until now. After the merge both windows must number
  // it 8, behind the target that was saved first.
  for (auto* page : {&first, &second}) {
    EXPECT_TRUE(page->wait_for("group", "Target 7: First opener", "region", "Open in"));
    EXPECT_TRUE(page->wait_for("group", "Target 8: Second opener", "region", "Open in"))
        << page->evaluate("document.body.innerText");
  }
  first.evaluate("(window.__driver.find('group', 'Target 8: Second opener')?.scrollIntoView(), 'ok')");
  first.screenshot("both-targets");
}

// The detached spec hub, opened from the Files page as a person opens it: its
// page reaches the window commands its window is granted (it shows itself
// with one once it has painted).
TEST(DetachedWindows, TheSpecHubWindowCallsItsWindowCommands) {
  // Declared before the program's fixture and therefore destroyed after it, so the folder object
  // outlives the program that has it open as a workspace.
  TempDir folder;
  folder.write("README.md", "# hub\n");
  // A workspace is added once the default agent's program answers.
  ClaudeProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(add_workspace_from_page(page, folder.path()));
  ASSERT_TRUE(page.click("tab", "Files")) << page.evaluate("document.body.innerText");
  ASSERT_TRUE(page.click("button", "Spec hub in a window")) << page.evaluate("document.body.innerText");
  auto& shell = f.program->shell();
  ASSERT_TRUE(pump_until([&] { return shell.has_window("spec-hub"); }));
  // The window exists before its page has finished loading, so a script may fail or find no bridge
  // yet; both cases count as "not yet".
  ASSERT_TRUE(pump_until([&] {
    auto ready = shell.run_script("spec-hub", "return String(!!window.__TOLVEX_IPC__);");
    return ready && *ready == "true";
  }));
  // Sends a command from inside the page, through the bridge the page itself uses. dump() turns
  // the command name into a quoted script literal, while args is pasted in as it is and must
  // already be a valid object literal. A failed script comes back as prefixed text, so the
  // comparison prints the reason.
  auto call = [&](const std::string& command, const std::string& args) {
    auto text = shell.run_script("spec-hub", "return await window.__TOLVEX_IPC__.__post(" + json(command).dump() + ", " +
                                                 args + ");");
    return text ? *text : "script error: " + text.error();
  };
  // Hidden first, because the page has already shown itself and the show command would otherwise
  // have no visible effect to check.
  ASSERT_TRUE(shell.hide("spec-hub"));
  EXPECT_EQ(call("plugin:window|show", "{}"), R"({"ok":true,"value":null})");
  EXPECT_TRUE(pump_until([&] { return shell.is_visible("spec-hub").value_or(false); }));
  EXPECT_EQ(call("plugin:window|set_title", R"({"title":"Spec hub"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(call("plugin:window|is_visible", "{}"), R"({"ok":true,"value":true})");
  EXPECT_EQ(call("plugin:window|set_focus", "{}"), R"({"ok":true,"value":null})");
  // Its page painted and showed itself without a refusal.
  PageDriver hub(f, "spec-hub");
  ASSERT_TRUE(hub.wait_for("region", "Spec hub")) << hub.evaluate("document.body.innerText");
  hub.screenshot("spec-hub-window");
  ASSERT_TRUE(shell.close("spec-hub"));
  EXPECT_TRUE(pump_until([&] { return !shell.has_window("spec-hub"); }));
}

TEST(NativeMenu, AcceleratorNotation) {
  struct Case {
    const char* text;
    // The pairs at the edge are "Ctrl++", where the last plus is the key itself, and "CmdOrCtrl+",
    // which has a modifier but no key and is refused.
    bool ok;
  } cases[] = {{"CmdOrCtrl+Shift+N", true}, {"CmdOrCtrl+,", true}, {"Shift+Tab", true}, {"CmdOrCtrl+R", true},
               {"F11", true},               {"Ctrl++", true},      {"Hyper+Q", false},  {"CmdOrCtrl+", false},
               {"", false},                 {"Ctrl+NotAKey", false}};
  for (auto& c : cases) EXPECT_EQ(bool(menu::parse_accelerator(c.text)), c.ok) << c.text;
}

TEST(PetWindow, ToggleCreatesInTheCornerThenShowsAndHides) {
  DesktopFixture f;
  EXPECT_EQ(f.call("pet_window_hide").value_or("error"), nullptr);
  EXPECT_FALSE(f.shell->has_window("pet")) << "hiding creates nothing";

  // The first toggle creates the window but leaves it hidden and answers false; the next one shows
  // it and answers true. The answer is the visibility after the call.
  EXPECT_EQ(f.call("pet_window_toggle").value_or("error"), false);
  ASSERT_TRUE(f.shell->has_window("pet"));
  EXPECT_EQ(f.shell->is_visible("pet").value_or(true), false);
  EXPECT_EQ(f.call("pet_window_toggle").value_or("error"), true);
  EXPECT_EQ(f.shell->is_visible("pet").value_or(false), true);

  auto monitor = f.shell->primary_monitor();
  ASSERT_TRUE(monitor && *monitor);
  auto expected = pet_window::bottom_right_position(**monitor);
  // Polled because the window system may apply a move later than it was asked for. A failed read
  // counts as (0, 0), which is not the expected corner.
  EXPECT_TRUE(pump_until([&] { return f.shell->outer_position("pet").value_or(std::pair{0, 0}) == expected; }));
  EXPECT_EQ(f.shell->inner_size("pet").value_or(std::pair{0, 0}), (std::pair{240, 420}));
  EXPECT_EQ(f.call("pet_window_show").value_or("error"), nullptr);
}

TEST(PetWindow, CornerFormula) {
  // The window is 240 by 420 and keeps 16 from the right edge and 64 from the bottom: 1440 - 240 -
  // 16 = 1184 and 900 - 420 - 64 = 416. The second monitor has twice the pixels at scale 2.0 and
  // gives the same point, so the result is in scaled units. The third starts at x = 1440, which is
  // added: 1440 + 1920 - 240 - 16 = 3104.
  EXPECT_EQ(pet_window::bottom_right_position({0, 0, 1440, 900, 1.0}), (std::pair{1184, 416}));
  EXPECT_EQ(pet_window::bottom_right_position({0, 0, 2880, 1800, 2.0}), (std::pair{1184, 416}));
  EXPECT_EQ(pet_window::bottom_right_position({1440, 0, 1920, 1080, 1.0}), (std::pair{3104, 596}));
}

TEST(PetWindow, FocusMainShowsItAndMainTakesThePetAlong) {
  DesktopFixture f;
  EXPECT_EQ(error_of(f.call("pet_focus_main")), "main window is not available");
  auto o = f.window("main");
  o.visible = false;
  ASSERT_TRUE(f.shell->create_window(o));
  EXPECT_EQ(f.call("pet_focus_main").value_or("error"), nullptr);
  EXPECT_EQ(f.shell->is_visible("main").value_or(false), true);

  ASSERT_TRUE(f.call("pet_window_toggle"));
  ASSERT_TRUE(f.shell->has_window("pet"));
  // Nothing in the test closes the pet window; it has to go because the main window went.
  ASSERT_TRUE(f.shell->destroy("main"));
  EXPECT_TRUE(pump_until([&] { return !f.shell->has_window("pet"); }));
}

TEST(DesktopCommands, OpacityHooksAndPendingPaths) {
  DesktopFixture f;
  ASSERT_TRUE(f.shell->create_window(f.window("main")));
  // The value is held between 0.55 and 1.0, and the answer reports both numbers: 0.2 is kept as
  // requested and applied as 0.55, while 1.7 below is applied as 1.0.
  auto low = f.call("set_main_window_opacity", {{"opacity", 0.2}});
  ASSERT_TRUE(low) << low.error();
  EXPECT_EQ((*low)["requestedOpacity"], 0.2);
  EXPECT_EQ((*low)["appliedOpacity"], 0.55);
  EXPECT_EQ((*low)["applied"], true);
  EXPECT_TRUE((*low)["reason"].is_null());
  EXPECT_EQ((*f.call("set_main_window_opacity", {{"opacity", 1.7}}))["appliedOpacity"], 1.0);
  // Called directly and not through the dispatcher, since JSON has no way to write a value that is
  // not a number.
  EXPECT_EQ(error_of(window::set_main_window_opacity(*f.shell, "main", std::nan(""))),
            "invalid window opacity: value must be finite");
  auto missing = f.call("set_main_window_opacity", json::object());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `opacity` for command `set_main_window_opacity`"))
      << missing.error();

  auto hooks = f.call("get_renderer_platform_hook_support");
  ASSERT_TRUE(hooks);
  ASSERT_EQ(hooks->size(), 3u);
  EXPECT_EQ((*hooks)[2]["webviewRuntime"], "webkitgtk");
  EXPECT_EQ((*hooks)[1]["state"], "not-implemented");
  EXPECT_EQ(f.call("bootstrap_mark_renderer_ready").value_or("error"), nullptr);

  desktop::handle_opened_urls(*f.shell, {"file:///tmp/opened%20file.txt", "https://not/a/file"});
  // The file address arrives as a plain path with %20 decoded to a space, and the https address is
  // dropped. Reading empties the list, so the second call gets an empty array and a path is not
  // opened twice.
  EXPECT_EQ(f.call("get_pending_open_paths").value_or("error"), json::array({"/tmp/opened file.txt"}));
  EXPECT_EQ(f.call("get_pending_open_paths").value_or("error"), json::array());
}

}  // namespace
}  // namespace tolvex::testing
