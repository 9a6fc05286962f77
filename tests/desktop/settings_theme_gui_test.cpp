// The settings commands from the page reach the native window's theme, and
// the settings file broken while the window is open is said in its page.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <string>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "page_driver.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark == TRUE;
}

TEST(SettingsFromThePage, DarkThemeUpdateDarkensTheMainWindow) {
  // The two access tokens go to the private file, not to a keyring that may
  // take seconds to answer in the test's own session.
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_FALSE(prefers_dark());

  // A theme switch restyles every widget, which under the sanitizers on a
  // busy machine can outlast one script call: the page posts the command
  // without being waited for and keeps the answer, and the test polls.
  ASSERT_TRUE(f.program->shell().eval(
      "main",
      "window.__settingsAnswer = null;"
      "window.__TOLVEX_IPC__.__post('update_app_settings', {settings: {theme: 'dark'}})"
      "  .then((a) => { window.__settingsAnswer = a; });"));
  EXPECT_TRUE(pump_until(prefers_dark));
  std::string answer;
  ASSERT_TRUE(pump_until(
      [&] {
        auto text = f.program->shell().run_script("main", "return window.__settingsAnswer ?? '';");
        if (text) answer = *text;
        return !answer.empty();
      }));
  EXPECT_TRUE(answer.starts_with(R"({"ok":true,"value":{)")) << answer;
  EXPECT_NE(answer.find(R"("theme":"dark")"), std::string::npos) << answer;
  EXPECT_EQ(f.program->state()->app_settings.get().theme, "dark");
}

// The page shows the main window while its scripts load: the window's own
// colours (its background before the page paints, the menu bar) and the
// page's frame drawn before any script must already be the stored theme's.
TEST(SettingsFromThePage, AStoredDarkThemeIsTheWindowsBeforeThePageAsksToShowIt) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  // GTK's preference is the process's: an earlier test may have left it dark.
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
  ASSERT_FALSE(prefers_dark());
  TempHome home;
  auto data = app_paths::app_data_dir();
  ASSERT_TRUE(data) << data.error();
  std::filesystem::create_directories(*data);
  write_file(*data / "settings.json", R"({"theme": "dark"})");
  auto program = desktop_app::DesktopProgram::create(program::default_program_steps());
  ASSERT_TRUE(program) << program.error().message;
  auto st = (*program)->setup();
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(prefers_dark());
  EXPECT_FALSE((*program)->shell().is_visible("main").value_or(true));
  gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
}

// A file broken by hand while the window is open is said in the page when
// the program finds it, naming the file and where the reader stopped in the
// page's words; one mended ends the notice.
TEST(SettingsFileInTheWindow, AFileBrokenWhileTheWindowIsOpenIsSaidWhenFoundAndMendedEndsIt) {
  env::ScopedOverrides saved;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.wait_for("navigation", "Workspaces"));
  const auto file = f.program->state()->settings_path;
  const std::string alerts = "[...document.querySelectorAll('[role=alert]')].map((e) => e.innerText).join('\\n')";
  write_file(file, "{\n  \"theme\": \"dark\",\n  \"uiScale\": ,\n}\n");
  std::string said;
  ASSERT_TRUE(pump_until([&] {
    said = page.evaluate(alerts);
    return said.find("no longer holds settings the program can use") != std::string::npos;
  })) << said;
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  EXPECT_NE(said.find("(it is not valid JSON at line 3, column "), std::string::npos) << said;
  EXPECT_EQ(said.find("expected"), std::string::npos) << said;
  page.screenshot("settings-file-broken-while-open");

  write_file(file, "{\"theme\": \"dark\"}");
  EXPECT_TRUE(pump_until([&] { return page.evaluate(alerts).find("settings the program can use") == std::string::npos; }))
      << page.evaluate(alerts);
}

}  // namespace
}  // namespace tolvex::testing
