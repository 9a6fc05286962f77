// The page's command types are written by a tool that cannot link the window
// system, so it lists the window's own bindings by hand: the list must stay
// the desktop's, name for name and shape for shape.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command_registry/binder.h"
#include "desktop/commands.h"
#include "desktop_bindings.h"
#include "pet_window/commands.h"
#include "window/commands.h"

namespace tolvex::testing {
namespace {

using command_registry::Binder;

TEST(DesktopBindings, TheTypeGeneratorsListIsTheWindowsOwn) {
  Binder listed;
  ASSERT_TRUE(frontend_types::bind_desktop_commands(listed));
  // The modules that link the window system, bound as the desktop binds them
  // (no window is needed to bind, only to run).
  Binder real;
  ASSERT_TRUE(window::register_window(real, {}));
  ASSERT_TRUE(pet_window::register_pet_window(real, {}));
  ASSERT_TRUE(desktop::register_desktop(real));
  ASSERT_FALSE(real.bindings().empty());
  std::set<std::string> seen;
  for (const auto& binding : real.bindings()) {
    SCOPED_TRACE(binding->name);
    seen.insert(binding->name);
    const auto* twin = listed.find(binding->name);
    ASSERT_NE(twin, nullptr) << "not listed for the page's types";
    EXPECT_EQ(twin->params, binding->params) << "another parameter record";
    EXPECT_EQ(twin->answer, binding->answer) << "another answer record";
    EXPECT_EQ(twin->answer_kind, binding->answer_kind);
    EXPECT_EQ(twin->answers_ok, binding->answers_ok);
    EXPECT_EQ(twin->deferred, binding->deferred);
  }
  // And nothing is listed that the window no longer binds: what the list
  // holds beyond these modules binds for real in the generator itself.
  for (const auto& binding : listed.bindings()) {
    if (seen.contains(binding->name)) continue;
    EXPECT_TRUE(binding->name.starts_with("menu_") || binding->name.find("browser_agent") != std::string::npos)
        << binding->name << " is listed but the window binds no such command";
  }
}

}  // namespace
}  // namespace tolvex::testing
