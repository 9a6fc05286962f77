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

#include "core/process.h"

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

// Runs this executable again inside a private D-Bus session, and for gui tests
// on an Xvfb server of its own. Xvfb picks a free display itself (-displayfd),
// so parallel test processes never race for one. Returns the exit code to
// leave with, or nullopt to run the tests here.
std::optional<int> rerun_wrapped(int argc, char** argv) {
  using namespace tolvex;
  std::string wrap = TOLVEX_TEST_WRAP;
  if (wrap.empty() || listing(argc, argv) || getenv("TOLVEX_TEST_WRAPPED")) return std::nullopt;
  auto env = env::snapshot();
  env["TOLVEX_TEST_WRAPPED"] = "1";

  std::unique_ptr<process::Child> xvfb;
  if (wrap == "gui") {
    auto server = process::Child::spawn({.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                                  "-nolisten", "tcp", "-noreset"},
                                         .stdout_mode = process::Stdio::Pipe,
                                         .stderr_mode = process::Stdio::Null});
    if (!server) {
      std::fprintf(stderr, "test main: cannot start Xvfb: %s\n", server.error().c_str());
      return 1;
    }
    xvfb = std::move(*server);
    process::LineReader out(xvfb->take_stdout());
    auto display = out.next_line(core::Deadline::after(std::chrono::seconds(30)));
    if (!display || display->empty()) {
      std::fprintf(stderr, "test main: Xvfb reported no display\n");
      return 1;
    }
    env["DISPLAY"] = ":" + *display;
  }

  std::vector<std::string> args = {"dbus-run-session", "--"};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  auto tests = process::Child::spawn({.argv = std::move(args),
                                      .env = std::move(env),
                                      .stdin_mode = process::Stdio::Inherit,
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .new_process_group = false});
  if (!tests) {
    std::fprintf(stderr, "test main: %s\n", tests.error().c_str());
    return 1;
  }
  auto status = (*tests)->wait();
  if (xvfb) xvfb->terminate();
  if (!status) return 1;
  return status->signal ? 128 + status->signal : status->code;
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
  if (auto code = rerun_wrapped(argc, argv)) return *code;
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
