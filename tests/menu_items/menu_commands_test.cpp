/*
 * Sends menu commands as JSON through a real dispatcher and checks what reaches fake menu handles.
 * The fixture registers two items and one submenu and binds the commands with a callback that
 * counts its calls in `scrubs`. Updates run in list order, and the callback runs once after the
 * whole list has succeeded, so the counter shows whether a command got to its end.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "menu_items/commands.h"
#include "menu_items/menu_items.h"
#include "support/commands.h"

namespace tolvex::menu_items {

using command_registry::CommandAnswer;
using command_registry::CommandRegistry;
using command_registry::Dispatcher;
namespace {

using nlohmann::json;

// Stands in for a native menu item and keeps the last text and shortcut it was given.
struct FakeItem : MenuItemHandle {
  std::string text;
  std::optional<std::string> accelerator;
  Status set_text(std::string_view t) override {
    text = t;
    return {};
  }
  Status set_accelerator(std::optional<std::string_view> a) override {
    // The one shortcut this fake refuses. It returns before the assignment, so the old shortcut
    // stays in place.
    if (a && *a == "Bogus+") return Err("invalid accelerator: Bogus+");
    // Copied into a string, since the view need not outlive the call; no value clears the
    // shortcut.
    accelerator = a ? std::optional<std::string>(*a) : std::nullopt;
    return {};
  }
};

// Takes a text only. The handle has no shortcut to set, which is why shortcut updates skip
// submenus.
struct FakeSubmenu : SubmenuHandle {
  std::string text;
  Status set_text(std::string_view t) override {
    text = t;
    return {};
  }
};

// The handles are shared with the registry, so the tests can read what a command changed.
struct MenuCommandsTest : ::testing::Test {
  std::shared_ptr<MenuItemRegistry> menu = std::make_shared<MenuItemRegistry>();
  std::shared_ptr<FakeItem> terminal = std::make_shared<FakeItem>();
  std::shared_ptr<FakeItem> agent = std::make_shared<FakeItem>();
  std::shared_ptr<FakeSubmenu> view = std::make_shared<FakeSubmenu>();
  int scrubs = 0;
  std::unique_ptr<Dispatcher> dispatcher;

  MenuCommandsTest() {
    // Starts with a shortcut so that its removal can be seen; the agent item starts without one.
    terminal->accelerator = "CmdOrCtrl+Shift+T";
    menu->register_item("view_toggle_terminal", terminal);
    menu->register_item("file_new_agent", agent);
    menu->register_submenu("view_menu", view);
    command_registry::Binder binder;
    // The callback holds a pointer to the fixture, which owns the dispatcher and so outlives it.
    EXPECT_TRUE(register_menu_items(binder, menu, [this] { ++scrubs; }));
    CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    // The registry is moved away here, so the bindings must be added before this line.
    dispatcher = std::make_unique<Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                              testing::app_origin_options());
  }

  CommandAnswer call(const std::string& command, json args) { return testing::call_command(*dispatcher, command, args); }
};

// An update may be an object or an array of id and text in that order. Three updates, one of them
// with an unknown id, still cause a single scrub.
TEST_F(MenuCommandsTest, LabelsGoToItemsThenSubmenusAndUnknownIdsAreSkipped) {
  auto a = call("menu_update_labels", {{"updates", json::array({{{"id", "view_menu"}, {"text", "View"}},
                                                                 json::array({"file_new_agent", "New agent"}),
                                                                 {{"id", "separator"}, {"text", "x"}}})}});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, json(nullptr));
  EXPECT_EQ(view->text, "View");
  EXPECT_EQ(agent->text, "New agent");
  EXPECT_EQ(scrubs, 1);
}

TEST_F(MenuCommandsTest, NullOrMissingAcceleratorRemovesTheShortcut) {
  for (json update : {json{{"id", "view_toggle_terminal"}, {"accelerator", nullptr}},
                      json{{"id", "view_toggle_terminal"}}}) {
    // Set again in each round, because the round before has cleared it and the check would pass
    // without any work.
    terminal->accelerator = "CmdOrCtrl+Shift+T";
    ASSERT_TRUE(call("menu_set_accelerators", {{"updates", json::array({update})}}));
    EXPECT_EQ(terminal->accelerator, std::nullopt);
  }
  // A submenu id has no shortcut and is skipped, even with a shortcut an item
  // would refuse; the items keep theirs.
  terminal->accelerator = "CmdOrCtrl+Shift+T";
  // The loop above has already scrubbed, so the check compares against the count at this point.
  int before = scrubs;
  auto skipped = call("menu_set_accelerators", {{"updates", json::array({{{"id", "view_menu"}, {"accelerator", "Bogus+"}}})}});
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(scrubs, before + 1);
  EXPECT_EQ(terminal->accelerator, "CmdOrCtrl+Shift+T");
  EXPECT_EQ(agent->accelerator, std::nullopt);
}

// Nothing is rolled back: the first update stays, the second fails, and the third is never
// reached, so the agent item ends with N and not M.
TEST_F(MenuCommandsTest, AFailureStopsTheListAndSkipsTheScrub) {
  auto a = call("menu_set_accelerators",
                {{"updates", json::array({{{"id", "file_new_agent"}, {"accelerator", "CmdOrCtrl+N"}},
                                          {{"id", "view_toggle_terminal"}, {"accelerator", "Bogus+"}},
                                          {{"id", "file_new_agent"}, {"accelerator", "CmdOrCtrl+M"}}})}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "invalid accelerator: Bogus+");
  EXPECT_EQ(agent->accelerator, "CmdOrCtrl+N");
  EXPECT_EQ(scrubs, 0);
}

// The missing `text` is found before any label is set. The final count of 1 comes from the second
// call alone, so the failed one did not scrub.
TEST_F(MenuCommandsTest, RecordErrorsFailTheWholeCommand) {
  auto a = call("menu_update_labels", {{"updates", json::array({{{"id", "view_menu"}}})}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "invalid args `updates` for command `menu_update_labels`: missing field `text`");
  EXPECT_EQ(view->text, "");
  auto b = call("menu_update_labels", {{"updates", json::array()}});
  EXPECT_TRUE(b);
  EXPECT_EQ(scrubs, 1);  // an empty list still scrubs
}

}  // namespace
}  // namespace tolvex::menu_items
