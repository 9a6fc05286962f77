// The settings commands from the page reach the native window's theme.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <string>

#include "core/env.h"
#include "program_fixture.h"
#include "state/app_state.h"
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

}  // namespace
}  // namespace tolvex::testing
