// Two programs sharing one data folder, each saving its own change from the
// settings it loaded before the other saved.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/sync.h"
#include "settings/settings_core.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"

namespace tolvex::settings {
namespace {

namespace fs = std::filesystem;
using types::AppSettings;

struct Writer {
  pid_t pid = -1;
  int ready = -1;  // the child writes one byte once it has loaded
  int go = -1;     // the parent writes one byte to let it save
};

Writer start_writer(const fs::path& path, void (*change)(AppSettings&)) {
  int ready[2], go[2];
  EXPECT_EQ(pipe(ready), 0);
  EXPECT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(go[1]);
    auto loaded = storage::read_settings(path);
    if (!loaded) _exit(2);
    core::Synchronized<AppSettings> cell(*loaded);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    AppSettings next = *loaded;
    change(next);
    auto saved = update_app_settings_core(next, cell, path);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      _exit(1);
    }
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  return {pid, ready[0], go[1]};
}

TEST(SettingsAcrossProcesses, EachProgramsChangeSurvivesTheOthersSave) {
  env::ScopedOverrides saved_env;
  env::remove_override("DBUS_SESSION_BUS_ADDRESS");
  testing::TempDir data;
  fs::path path = data / "settings.json";
  ASSERT_TRUE(storage::write_settings(path, AppSettings{}));

  Writer writers[] = {
      start_writer(path, [](AppSettings& s) { s.theme = "dark"; }),
      start_writer(path, [](AppSettings& s) { s.web_service_port = 4090; }),
  };
  // Both have loaded the same file before either saves.
  for (auto& w : writers) {
    char byte = 0;
    ASSERT_EQ(read(w.ready, &byte, 1), 1);
  }
  for (auto& w : writers) {
    char byte = 'g';
    ASSERT_EQ(write(w.go, &byte, 1), 1);
  }
  for (auto& w : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(w.pid, &status, 0), w.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(w.ready);
    close(w.go);
  }
  auto result = storage::read_settings(path);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->theme, "dark");
  EXPECT_EQ(result->web_service_port, 4090);
}

}  // namespace
}  // namespace tolvex::settings
