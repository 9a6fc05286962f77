// The native menu of the real program speaks the page's language, its
// standard items included, and its Help menu leads somewhere.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <gtk/gtk.h>

#include <map>

#include "menu/menu.h"
#include "page_driver.h"
#include "real_program.h"
#include "program_fixture.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;

// Searches depth first and returns the first menu bar in child order, or null for a leaf or a tree
// without one. GTK hands over the child list but not the widgets in it, so only the list is freed
// and the result is a borrowed pointer.
GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l && !found; l = l->next) found = find_menu_bar(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// The main window's menu bar.
GtkWidget* main_menu_bar() {
  // Toplevels without a menu bar give null and are passed over; the search stops at the first
  // window that has one.
  GtkWidget* bar = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !bar; l = l->next) bar = find_menu_bar(GTK_WIDGET(l->data));
  g_list_free(all);
  return bar;
}

// GTK may return a null label, and building a std::string from null is undefined, so null becomes
// "".
std::string label_of(GtkWidget* item) { return gtk_menu_item_get_label(GTK_MENU_ITEM(item)) ?: ""; }

// Each submenu's label and the labels of its items, in menu order.
std::vector<std::pair<std::string, std::vector<std::string>>> menu_texts(GtkWidget* bar) {
  // A top entry with no submenu still gets a row, with an empty item list. Separators are left
  // out, so expected lists name only real items.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    std::vector<std::string> items;
    if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data))) {
      GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList* e = entries; e; e = e->next)
        if (!GTK_IS_SEPARATOR_MENU_ITEM(e->data)) items.push_back(label_of(GTK_WIDGET(e->data)));
      g_list_free(entries);
    }
    out.emplace_back(label_of(GTK_WIDGET(t->data)), std::move(items));
  }
  g_list_free(tops);
  return out;
}

// Continuation bytes are 0x80–0xBF and can't match. "编" (E7 BC 96) counts, while the "…" in
// "Settings…" (E2 80 A6) does not, so English labels may keep it. The loop variable must be
// unsigned: as a signed char, these bytes would be negative and never match.
bool has_cjk(const std::string& text) {
  // Every CJK ideograph and fullwidth form is three UTF-8 bytes led by 0xE3–0xE9 or 0xEF.
  for (unsigned char c : text)
    if ((c >= 0xE3 && c <= 0xE9) || c == 0xEF) return true;
  return false;
}

// One line per menu for failure messages, such as "Edit: [Undo] [Redo]".
std::string describe(const std::vector<std::pair<std::string, std::vector<std::string>>>& menus) {
  std::string out;
  for (const auto& [top, items] : menus) {
    out += top + ":";
    for (const auto& i : items) out += " [" + i + "]";
    out += "\n";
  }
  return out;
}

// The result points into `menus`, so the caller must keep that vector alive and unchanged while
// using it; a temporary would leave it dangling. Null means no menu has that label.
const std::vector<std::string>* items_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& menus,
                                         const std::string& top) {
  for (const auto& [t, items] : menus)
    if (t == top) return &items;
  return nullptr;
}

// Opens one submenu of the bar as a click would, for the picture.
void open_submenu(GtkWidget* bar, const std::string& top) {
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next)
    if (label_of(GTK_WIDGET(t->data)) == top) gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), GTK_WIDGET(t->data));
  g_list_free(tops);
  // Popping up and drawing happen in the main loop, so it has to run for a while before a
  // screenshot can show the open menu.
  pump_for(std::chrono::milliseconds(400));
}

TEST(NativeMenuLanguage, EveryLabelFollowsThePageAndHelpLeadsSomewhere) {
  ProgramFixture f;
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  // This borrowed pointer is used until the end of the test, so a language change has to update
  // this same bar, not replace it.
  GtkWidget* bar = main_menu_bar();
  ASSERT_TRUE(bar);

  // The page sends its labels at start: nothing Chinese is left in English.
  auto english = [&] {
    for (const auto& [top, items] : menu_texts(bar)) {
      if (has_cjk(top)) return false;
      for (const auto& i : items)
        if (has_cjk(i)) return false;
    }
    return true;
  };
  // The labels arrive from the page asynchronously, so the bar is read afresh on each poll.
  ASSERT_TRUE(pump_until(english)) << describe(menu_texts(bar));
  // A named copy, because `got` and `view` below point into it.
  auto menus = menu_texts(bar);
  // Each item list must match exactly, order included. The order of the menus themselves is not
  // checked, since the map sorts its keys.
  const std::map<std::string, std::vector<std::string>> wanted = {
      {"Vantiro Code", {"About Vantiro Code", "Check for Updates…", "Settings…", "Hide", "Hide Others", "Quit"}},
      {"File", {"New Conversation", "New Worktree Conversation", "New Clone Conversation", "New Window", "Add Workspace…",
                "Close Window"}},
      {"Edit", {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}},
      {"Window", {"Minimize", "Zoom", "Reload Window", "Close Window"}},
      {"Help", {"Documentation", "Release Notes", "Check for Updates…", "About Vantiro Code"}},
  };
  for (const auto& [top, items] : wanted) {
    auto* got = items_of(menus, top);
    // A missing menu ends the test because `got` is dereferenced next; a wrong item list only
    // records a failure, so the other menus are still compared.
    ASSERT_TRUE(got) << top << "\n" << describe(menus);
    EXPECT_EQ(*got, items) << top;
  }
  auto* view = items_of(menus, "View");
  ASSERT_TRUE(view);
  // Of the View menu only the last item and two conversation entries are checked, so its other
  // items may vary.
  EXPECT_EQ(view->back(), "Full Screen");
  // The conversations are named as Settings → Shortcuts names them.
  for (const char* item : {"Next Conversation", "Previous Conversation"})
    EXPECT_NE(std::find(view->begin(), view->end(), item), view->end()) << item << " in " << describe(menus);
  open_submenu(bar, "Edit");
  screen_shot("menu-edit-english");
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
  open_submenu(bar, "Help");
  screen_shot("menu-help-english");
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));

  // Help → Release Notes and Documentation open in the main window's page.
  menu::handle_menu_event(f.program->shell(), "help_release_notes");
  EXPECT_TRUE(page.wait_for("dialog", "Release notes"));
  page.screenshot("help-release-notes");
  // The event is not cancelable, so dispatchEvent returns true whatever the handlers do; "true"
  // shows only that a dialog was there to receive it. The wait for the dialog to go is what proves
  // Escape closed it.
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  EXPECT_TRUE(page.wait_gone("dialog", "Release notes"));
  menu::handle_menu_event(f.program->shell(), "help_documentation");
  EXPECT_TRUE(page.wait_for("dialog", "Documentation"));
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");

  // Help → Check for Updates… answers in words; this build has no update service.
  menu::handle_menu_event(f.program->shell(), "help_check_for_updates");
  ASSERT_TRUE(page.wait_for("dialog", "Check for updates"));
  // The dialog can show before its answer does, so its text is polled.
  EXPECT_TRUE(pump_until([&] {
    return page.evaluate("document.querySelector('[role=dialog]').innerText").find(
               "Checking for updates is not available in this build.") != std::string::npos;
  })) << page.evaluate("document.querySelector('[role=dialog]').innerText");
  page.screenshot("help-check-for-updates");
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  EXPECT_TRUE(page.wait_gone("dialog", "Check for updates"));

  // The about window's "Release notes" opens them there.
  menu::handle_menu_event(f.program->shell(), "help_about");
  // This driver looks in the "about" window, so a dialog opened in the main window would not
  // satisfy the wait below.
  PageDriver about(f, "about");
  ASSERT_TRUE(about.click("button", "Release notes"));
  EXPECT_TRUE(about.wait_for("dialog", "Release notes"));
  about.screenshot("about-release-notes");
  ASSERT_TRUE(f.program->shell().destroy("about"));

  // In Chinese, the standard items follow too.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  // The language is picked by option value, while the dialog still has its English name.
  ASSERT_TRUE(page.choose("Language", "zh", "dialog", "Settings"));
  ASSERT_TRUE(pump_until([&] {
    auto now = menu_texts(bar);
    // Null until the Edit menu has its Chinese label, hence the check before the dereference.
    // `edit` points into `now` and must not outlive this call.
    auto* edit = items_of(now, "编辑");
    return edit && *edit == std::vector<std::string>{"撤销", "重做", "剪切", "拷贝", "粘贴", "全选"};
  })) << describe(menu_texts(bar));
  auto chinese = menu_texts(bar);
  EXPECT_TRUE(items_of(chinese, "帮助"));
}

}  // namespace
}  // namespace tolvex::testing
