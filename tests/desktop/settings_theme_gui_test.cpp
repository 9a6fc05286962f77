// The settings commands from the page reach the native window's theme.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "program_fixture.h"

namespace tolvex::testing {
namespace {

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark == TRUE;
}

TEST(SettingsFromThePage, ThemeUpdateChangesTheMainWindowsTheme) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_FALSE(prefers_dark());

  auto answer = f.raw_call("update_app_settings", R"({"settings":{"theme":"dark"}})");
  EXPECT_TRUE(answer.starts_with(R"({"ok":true,"value":{)")) << answer;
  EXPECT_NE(answer.find(R"("theme":"dark")"), std::string::npos) << answer;
  EXPECT_TRUE(pump_until(prefers_dark));

  answer = f.raw_call("update_app_settings", R"({"settings":{"theme":"custom","customThemePresetId":"vscode-ayu-light"}})");
  EXPECT_TRUE(answer.starts_with(R"({"ok":true,"value":{)")) << answer;
  EXPECT_TRUE(pump_until([] { return !prefers_dark(); }));

  // Reading the settings gives the window the stored theme again.
  f.program->state()->app_settings.with([](types::AppSettings& s) { s.theme = "dim"; });
  answer = f.raw_call("get_app_settings", "{}");
  EXPECT_NE(answer.find(R"("theme":"dim")"), std::string::npos) << answer;
  EXPECT_TRUE(pump_until(prefers_dark));
}

}  // namespace
}  // namespace tolvex::testing
