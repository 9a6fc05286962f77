// A window that cannot start says why in a dialog as well as on standard
// error, in the person's language (the page's stored language, else the
// system's locale): started from a menu it has no terminal, and would just
// not appear. Its data folder held by a daemon started by hand, or by a
// window that does not answer; no supervisor beside it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "app_paths/app_paths.h"
#include "client_storage/client_storage.h"
#include "core/env.h"
#include "core/process.h"
#include "real_program.h"
#include "storage/instance_lock.h"
#include "support/line_client.h"
#include "support/screen_reader.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

// Starts the real program, waits for its dialog, closes it there and
// expects the program to end with exit status 1; returns its stderr.
std::string refused_start(const process::SpawnOptions& options, const std::string& title, const std::string& close,
                          const std::string& shot) {
  EXPECT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshots
  auto child = process::Child::spawn(options);
  EXPECT_TRUE(child) << child.error();
  if (!child) return {};
  process::LineReader err((*child)->take_stderr(), true);
  ScreenReader reader((*child)->pid());
  EXPECT_TRUE(reader.wait_for("alert", title)) << reader.describe();
  screen_shot(shot);
  EXPECT_TRUE(reader.press("push button", close, "alert", title)) << reader.describe();
  auto status = (*child)->wait(hang_deadline());
  EXPECT_TRUE(status) << "the program outlived its dialog";
  if (status) EXPECT_EQ(status->code, 1) << status->describe();
  std::string said;
  while (auto line = err.next_line(hang_deadline())) said += *line + "\n";
  return said;
}

TEST(WindowStartRefused, AFolderHeldByAHandStartedDaemonIsSaidInTheStoredLanguageElseTheLocales) {
  struct Case {
    const char* stored;  // the page's language in its "app" store
    const char* locale;
    const char* title;
    const char* close;
  };
  const Case cases[] = {
      {nullptr, "C", "Vantiro Code cannot start", "Close"},
      {"zh", "C", "Vantiro Code 无法启动", "关闭"},
      {nullptr, "zh_CN.UTF-8", "Vantiro Code 无法启动", "关闭"},
      {"en", "zh_CN.UTF-8", "Vantiro Code cannot start", "Close"},
  };
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("stored {}, locale {}", c.stored ? c.stored : "none", c.locale));
    TempHome home;
    if (c.stored) write_file(*client_storage::store_path("app"), fmt::format(R"({{"language": "{}"}})", c.stored));
    const auto data = *app_paths::app_data_dir();
    auto daemon = DaemonProcess::start({.data_dir = data});
    ASSERT_TRUE(daemon);
    auto options = real_program();
    with_screen_reader(options, false);
    (*options.env)["LANG"] = c.locale;
    options.env->erase("LC_ALL");
    options.env->erase("LC_MESSAGES");
    auto said = refused_start(options, c.title, c.close, fmt::format("start-refused-{}", ++shown));
    EXPECT_NE(said.find(fmt::format("is in use by tolvex_daemon (process {}", daemon->pid())), std::string::npos) << said;
  }
}

TEST(WindowStartRefused, ARunningWindowThatDoesNotAnswerIsSaidWithTheWayOut) {
  TempHome home;
  const auto data = *app_paths::app_data_dir();
  std::filesystem::create_directories(data);
  // Held as the window holds it, by a program that never answers.
  auto lock = storage::InstanceLock::try_claim(data / storage::kInstanceLockName, storage::LockParts::Folder);
  ASSERT_TRUE(lock && *lock);
  ASSERT_TRUE((*lock)->record(fmt::format("pid={}\nprogram=tolvex\n", ::getpid())));
  auto options = real_program();
  with_screen_reader(options, false);
  (*options.env)["LANG"] = "C";
  (*options.env)["TOLVEX_TIMEOUT_OVERRIDES"] = "desktop.instance_hand_over=500";
  auto said = refused_start(options, "Vantiro Code cannot start", "Close", "start-refused-no-answer");
  EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
}

TEST(WindowStartRefused, WithoutASupervisorBesideItTheWindowSaysSoAndDoesNotStart) {
  TempHome home;
  TempDir dir{"tolvex-alone"};
  const auto alone = dir.path() / "tolvex";
  std::filesystem::create_hard_link(std::string(program_dir()) + "/tolvex", alone);
  auto options = real_program();
  options.argv[0] = alone.string();
  with_screen_reader(options, false);
  (*options.env)["LANG"] = "C";
  auto said = refused_start(options, "Vantiro Code cannot start", "Close", "start-refused-no-supervisor");
  EXPECT_NE(said.find("cannot start its supervisor"), std::string::npos) << said;
}

}  // namespace
}  // namespace tolvex::testing
