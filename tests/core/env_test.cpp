#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/env.h"
#include "core/process.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace tolvex::env {
namespace {

TEST(Env, OverridesShadowRemoveAndRestore) {
  ScopedOverrides restore;
  ASSERT_TRUE(get("HOME"));  // the test main set it
  set_override("TOLVEX_ENV_A", "1");
  EXPECT_EQ(get("TOLVEX_ENV_A"), "1");
  remove_override("HOME");
  EXPECT_FALSE(get("HOME"));
  EXPECT_EQ(snapshot().count("HOME"), 0u);
  EXPECT_EQ(snapshot().at("TOLVEX_ENV_A"), "1");
  clear_override("HOME");
  EXPECT_TRUE(get("HOME"));
  EXPECT_EQ(get_or("TOLVEX_ENV_MISSING", "fallback"), "fallback");
}

TEST(Env, SnapshotNeverSeesHalfAnUpdate) {
  // A writer changes two variables together; every snapshot taken meanwhile
  // must hold a matching pair.
  ScopedOverrides restore;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      auto v = std::to_string(i);
      apply_overrides({{"TOLVEX_PAIR_A", v}, {"TOLVEX_PAIR_B", v}});
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto snap = snapshot();
    auto a = snap.find("TOLVEX_PAIR_A");
    auto b = snap.find("TOLVEX_PAIR_B");
    ASSERT_EQ(a == snap.end(), b == snap.end());
    if (a != snap.end()) {
      ASSERT_EQ(a->second, b->second);
    }
  }
  stop = true;
  writer.join();
}

TEST(Env, ChildrenGetTheOverlay) {
  ScopedOverrides restore;
  set_override("TOLVEX_CHILD_VAR", "seen");
  remove_override("TOLVEX_CHILD_GONE");
  auto out = process::run({.argv = {"sh", "-c", "echo \"$TOLVEX_CHILD_VAR\""}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text, "seen\n");
}

TEST(Env, ImportsPathFromTheLoginShell) {
  ScopedOverrides restore;
  testing::FakeBin bin;
  // A "login shell" that prints a banner, sets PATH as a profile would, and
  // runs the command it was given (dropping -l, so no real profile resets PATH).
  auto shell = bin.add("fake-login-shell",
                       "echo 'welcome banner'\nPATH=/opt/from-login:/usr/bin:/bin\nexport PATH\n"
                       "shift\nexec /bin/sh \"$@\"");
  set_override("SHELL", shell.string());
  // The program was started with folders of its own on PATH: they stay, after the shell's.
  set_override("PATH", "/opt/own-agents:/usr/bin::/bin:/opt/own-agents:/usr/local/bin");
  ASSERT_TRUE(import_login_shell_path());
  EXPECT_EQ(get("PATH"), "/opt/from-login:/usr/bin:/bin:/opt/own-agents:/usr/local/bin");

  auto failing = bin.add("failing-shell", "exit 1");
  set_override("SHELL", failing.string());
  set_override("PATH", "/keep/me");
  EXPECT_FALSE(import_login_shell_path());
  EXPECT_EQ(get("PATH"), "/keep/me");
}

TEST(Env, HomeDirFollowsOverride) {
  testing::TempHome home;
  EXPECT_EQ(home_dir(), home.home().string());
}

}  // namespace
}  // namespace tolvex::env
