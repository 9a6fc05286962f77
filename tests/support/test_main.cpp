// Entry of every test executable.
//
// Before anything else runs, HOME and the XDG folders point into a fresh
// temporary folder and GSettings keeps its values in memory, so no test (and
// no child a test starts) touches the real home or the user's settings. Executables of the dbus and gui kinds re-run themselves inside a
// private D-Bus session, and gui ones under Xvfb as well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/executor.h"
#include "core/log.h"
#include "core/process.h"
#include "support/child_timeouts.h"
#include "support/waits.h"

#ifndef TOLVEX_TEST_WRAP
#define TOLVEX_TEST_WRAP ""
#endif
#ifndef TOLVEX_TEST_SKIP_EXIT
#error "TOLVEX_TEST_SKIP_EXIT: the exit code of a run that only skipped (tests/CMakeLists.txt)"
#endif

// Leaks of system libraries that keep their data for the whole process, named
// by function where the library has symbols, so a leak of ours that allocates
// through GLib (g_malloc, g_object_new) is still reported. Built in, so running
// a test binary or ctest directly behaves as the test script does.
// - _dl_init: what libraries allocate in their constructors (GLib's types, and
//   its first block of quarks, left behind once a file dialog takes it past
//   that block). The loader's own symbols name the frame: scripts/deps.sh
//   installs them (libc6-dbg).
// - fontconfig: its configuration and the patterns pango's font map caches. Its
//   inner frames carry no symbols, so the rule names the library; fontconfig
//   never calls back into our code, so nothing of ours can hide behind it.
// - WebKit and its JavaScript engine: a destroyed view's page objects (a cycle
//   freed by a later main-loop turn that never comes once the shell is gone);
//   no symbols either. Unwound with frame pointers, such a stack ends at the
//   engine's frame that called malloc, as in the program's own rules
//   (tests/desktop/program_lsan.supp).
// - g_dbus_message_new_from_blob: message bodies GDBus's worker parsed for
//   libsecret's service proxy, kept after secret_service_disconnect. Our code
//   does not use GDBus itself.
// - pcre2_match_data_create_8: libgit2 1.5's regular-expression search returns
//   without freeing its match data when nothing matches, as it does for the
//   config entries of a repository with extensions (a partial clone) and
//   while it reads a submodule's; our own regex wrapper frees what it takes
//   (pcre2_match_data_create_from_pattern). pcre2 has no frame pointers, so
//   only a whole stack holds this frame: the suites that read such
//   repositories are in TOLVEX_FULL_STACK_SUITES.
// The accessibility bridge, which leaks its D-Bus connection, is switched off
// in tests (NO_AT_BRIDGE in main).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:libfontconfig.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:g_dbus_message_new_from_blob\n"
         "leak:pcre2_match_data_create_8\n";
}

// Allocations are unwound with frame pointers (kept in our code by
// -fno-omit-frame-pointer): unwinding every stack fully, through libraries
// built without them, made GUI tests about seventeen times slower. The stack
// of a leak inside such a library then ends at its first frame; to see whole
// stacks while diagnosing a leak, run with
//   ASAN_OPTIONS=fast_unwind_on_malloc=0
// (the environment wins over these defaults; ctest sets it so for the suites
// of TOLVEX_FULL_STACK_SUITES in tests/CMakeLists.txt). The D-Bus tests keep full
// stacks: their rule above names a function deep inside GDBus's worker, where
// a short stack holds only g_malloc, and they allocate little.
constexpr bool kFullUnwind = std::string_view(TOLVEX_TEST_WRAP) == "dbus";
extern "C" const char* __asan_default_options() { return kFullUnwind ? "fast_unwind_on_malloc=0" : ""; }

// UBSan reads suppressions only from a file: ours, for these binaries and,
// through UBSAN_OPTIONS (see main), for the programs they start.
#define TOLVEX_UBSAN_OPTIONS \
  "print_stacktrace=1:halt_on_error=1:suppressions=" TOLVEX_UBSAN_SUPPRESSIONS
extern "C" const char* __ubsan_default_options() { return TOLVEX_UBSAN_OPTIONS; }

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
std::optional<int> rerun_wrapped(int argc, char** argv, const std::filesystem::path& root) {
  using namespace tolvex;
  std::string wrap = TOLVEX_TEST_WRAP;
  if (wrap.empty() || listing(argc, argv) || getenv("TOLVEX_TEST_WRAPPED")) return std::nullopt;
  auto env = env::snapshot();
  env["TOLVEX_TEST_WRAPPED"] = "1";
  env["TOLVEX_TEST_ROOT"] = root.string();

  std::unique_ptr<process::Child> xvfb;
  if (wrap == "gui") {
    auto server = process::Child::spawn({.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                                  "-nolisten", "tcp", "-noreset"},
                                         .stdout_mode = process::Stdio::Pipe,
                                         .stderr_mode = process::Stdio::Null, .ended_at_exit = false});
    if (!server) {
      std::fprintf(stderr, "test main: cannot start Xvfb: %s\n", server.error().c_str());
      return 1;
    }
    xvfb = std::move(*server);
    process::LineReader out(xvfb->take_stdout());
    auto display = out.next_line(tolvex::testing::hang_deadline());
    if (!display || display->empty()) {
      std::fprintf(stderr, "test main: Xvfb reported no display\n");
      return 1;
    }
    env["DISPLAY"] = ":" + *display;
    // Xvfb has no graphics processor: WebKit's accelerated compositing would
    // run its GL through Mesa's software rasteriser, over twice the processor
    // time of WebKit's own painting for the same page.
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  }

  std::vector<std::string> args = {"dbus-run-session", "--"};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  auto tests = process::Child::spawn({.argv = std::move(args),
                                      .env = std::move(env),
                                      .stdin_mode = process::Stdio::Inherit,
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .new_process_group = false, .ended_at_exit = false});
  if (!tests) {
    std::fprintf(stderr, "test main: %s\n", tests.error().c_str());
    return 1;
  }
  auto status = (*tests)->wait();
  if (xvfb) xvfb->terminate();
  if (!status) return 1;
  return status->signal ? 128 + status->signal : status->code;
}

// A wrapped run works in the root its wrapper made, and the wrapper removes
// it once the run and the session's services have ended: what the tests'
// children (a web process, an agent's package manager) still write after the
// tests return would otherwise be left behind in a removed root made anew.
bool root_given() {
  const char* given = getenv("TOLVEX_TEST_ROOT");
  return given && *given && getenv("TOLVEX_TEST_WRAPPED");
}

std::filesystem::path make_test_root() {
  if (root_given()) return getenv("TOLVEX_TEST_ROOT");
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvex-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

// Points every per-user folder of this process, and of all it starts, into
// root. The wrapping process does it too before it starts the D-Bus session:
// services the bus starts (dconf's writer among them) take its environment,
// so they never write the caller's own settings either.
void isolate_user_folders(const std::filesystem::path& root) {
  for (const char* sub : {"home", "data", "config", "cache", "state", "runtime"})
    std::filesystem::create_directories(root / sub);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  // GTK keeps its settings in memory instead of asking dconf to store them.
  setenv("GSETTINGS_BACKEND", "memory", 1);
}

}  // namespace

int main(int argc, char** argv) {
  // GLib hands out GObjects from its slice allocator, whose slabs hide a leaked
  // object from LSan; plain malloc shows each one.
  setenv("G_SLICE", "always-malloc", 1);
  auto root = make_test_root();
  isolate_user_folders(root);
  auto remove_root = [&] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  };
  if (auto code = rerun_wrapped(argc, argv, root)) {
    remove_root();
    return *code;
  }
  for (const char* name : {"CODEX_HOME", "CLAUDE_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME",
                           "OPENCODE_HOME", "GEMINI_HOME", "AGENTS_HOME", "TOLVEX_DAEMON_TOKEN",
                           "RAVIK_DAEMON_TOKEN", "TOLVEX_APP_SERVER_EVENT_BATCH"})
    unsetenv(name);
  // A page's answer to a test's script waits as long as any test wait: a
  // loaded machine building a file dialog can hold the page's loop for
  // seconds. Set for the process (and what it starts) before any time-out is read.
  {
    auto [variable, overrides] = tolvex::testing::timeout_overrides_env({{"desktop.script_answer", tolvex::testing::kHangLimit}});
    if (const char* given = getenv(variable.c_str()); given && *given) overrides += std::string(",") + given;
    setenv(variable.c_str(), overrides.c_str(), 1);
  }
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // Our defaults first, so what the caller set wins.
  const char* ubsan = getenv("UBSAN_OPTIONS");
  if (!ubsan || !std::strstr(ubsan, "suppressions="))
    setenv("UBSAN_OPTIONS", (std::string(TOLVEX_UBSAN_OPTIONS) + (ubsan ? std::string(":") + ubsan : "")).c_str(), 1);

  // The program's own records on standard error while a test runs in this
  // process (a window test's program), as TOLVEX_LOG does in the programs.
  if (const char* wanted = getenv("TOLVEX_TEST_LOG"); wanted && *wanted)
    tolvex::log::attach_stderr_sink(tolvex::log::level_named(wanted));
  testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // A run whose every test was skipped, none failing, says so to ctest by its
  // exit code (the suites' SKIP_RETURN_CODE): a skip is never read from the
  // output, where a failed test beside a skipped one would hide. A leak found
  // at the end still ends it with LeakSanitizer's own code.
  const auto& unit = *::testing::UnitTest::GetInstance();
  if (rc == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
    rc = TOLVEX_TEST_SKIP_EXIT;
  if (!root_given()) remove_root();
  // As the programs end: tasks still on the pools keep the static objects.
  tolvex::core::end_process(rc);
}
