// Entry of every test executable.
//
// Before anything else runs, HOME and the XDG folders point into a fresh
// temporary folder, so no test (and no child a test starts) touches the real
// home. Executables of the dbus and gui kinds re-run themselves inside a
// private D-Bus session, and gui ones under Xvfb as well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TOLVEX_TEST_WRAP
#define TOLVEX_TEST_WRAP ""
#endif

// Leaks inside system libraries that keep their data for the whole process
// (GTK's accessibility bridge talks D-Bus through libdbus, fontconfig caches,
// WebKit's globals). Built in, so running a test binary or ctest directly
// behaves as the test script does.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\n"
         "leak:libgdk-3\n"
         "leak:libglib-2.0\n"
         "leak:libgobject-2.0\n"
         "leak:libgio-2.0\n"
         "leak:libfontconfig\n"
         "leak:libwebkit2gtk\n"
         "leak:libjavascriptcoregtk\n"
         "leak:libsecret\n"
         "leak:libdbus-1\n";
}

namespace {

bool listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  return false;
}

void rerun_wrapped(int argc, char** argv) {
  std::string wrap = TOLVEX_TEST_WRAP;
  if (wrap.empty() || listing(argc, argv) || getenv("TOLVEX_TEST_WRAPPED")) return;
  std::vector<std::string> args = {"dbus-run-session", "--"};
  if (wrap == "gui") {
    for (const char* a : {"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp"}) args.push_back(a);
  }
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  setenv("TOLVEX_TEST_WRAPPED", "1", 1);
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  execvp(cargs[0], cargs.data());
  std::fprintf(stderr, "test main: cannot run %s: %s; running without it\n", cargs[0], std::strerror(errno));
}

std::filesystem::path make_test_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvex-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
  rerun_wrapped(argc, argv);
  auto root = make_test_root();
  for (const char* sub : {"home", "data", "config", "cache", "state", "runtime"})
    std::filesystem::create_directories(root / sub);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  if (!getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  for (const char* name : {"CODEX_HOME", "CLAUDE_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME",
                           "OPENCODE_HOME", "GEMINI_HOME", "AGENTS_HOME", "TOLVEX_DAEMON_TOKEN",
                           "RAVIK_DAEMON_TOKEN", "TOLVEX_APP_SERVER_EVENT_BATCH"})
    unsetenv(name);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
