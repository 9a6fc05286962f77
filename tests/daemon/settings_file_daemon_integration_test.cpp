// The daemon's settings file through the real tolvex_daemon: removed or
// emptied while it runs, holding values that cannot work, a folder or a file
// its user may not read, and an update that leaves keys out; relative
// workspace folders and open-in commands refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "support/build_paths.h"
#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::daemon {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::DaemonClient;
using tolvex::testing::json_of;
using tolvex::testing::json_text;

// The settings a person set before the file went away.
const json kHeld = {{"claudeBin", "/opt/claude/bin/claude"},
                    {"uiScale", 1.5},
                    {"defaultEngine", "codex"},
                    {"theme", "dark"}};

void expect_held(const json& settings, const std::string& label) {
  for (auto it = kHeld.begin(); it != kHeld.end(); ++it) EXPECT_EQ(settings[it.key()], it.value()) << label << " " << it.key();
}

TEST(DaemonSettingsFile, ARemovedOrEmptiedFileLosesNoSettingOnTheNextChange) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  home.write("daemon-data/settings.json", json_text(kHeld));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  expect_held(held, "loaded");

  for (std::string how : {"removed", "{}"}) {
    if (how == "removed") fs::remove(data / "settings.json");
    else tolvex::testing::write_file(data / "settings.json", how);
    json next = held;
    next["codeFontSize"] = held["codeFontSize"].get<int>() + 1;
    auto saved = c->result("update_app_settings", {{"settings", next}});
    ASSERT_TRUE(saved.is_object()) << how << ": " << saved;
    auto now = c->result("get_app_settings", json::object());
    auto on_disk = json_of(tolvex::testing::read_file(data / "settings.json"));
    for (const json* settings : {&saved, &now, &on_disk}) {
      expect_held(*settings, how);
      EXPECT_EQ((*settings)["codeFontSize"], next["codeFontSize"]) << how;
    }
    held = saved;
  }
}

TEST(DaemonSettingsFile, StoredValuesThatCannotWorkAreSetAsideOnceNotAWallBeforeEverySave) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  const std::string nul("\0", 1);
  json stored = kHeld;
  stored["claudeBin"] = "rel/claude";
  stored["codexBin"] = "/usr/bin/codex" + nul + "x";
  stored["openAppTargets"] = json::array({{{"id", "ed"}, {"label", "Ed"}, {"kind", "command"}, {"command", "rel/ed"}},
                                          {{"id", "vi"}, {"label", "Vi"}, {"kind", "command"}, {"command", "vi"}}});
  const std::string broken = json_text(stored);
  home.write("daemon-data/settings.json", broken);
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  // Held without them: nothing runs "rel/claude" from the daemon's folder.
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  EXPECT_TRUE(held["claudeBin"].is_null()) << held["claudeBin"];
  EXPECT_TRUE(held["codexBin"].is_null()) << held["codexBin"];
  ASSERT_EQ(held["openAppTargets"].size(), 1u) << held["openAppTargets"];
  EXPECT_EQ(held["openAppTargets"][0]["id"], "vi");
  EXPECT_EQ(held["theme"], "dark");
  for (const auto& engine : c->result("detect_engines", json::object()))
    EXPECT_NE(engine["binPath"], "rel/claude") << engine;

  // The next change saves; the file is kept aside and the clients told, once.
  json next = held;
  next["uiScale"] = 1.25;
  auto saved = c->result("update_app_settings", {{"settings", next}});
  ASSERT_TRUE(saved.is_object()) << saved;
  tolvex::testing::expect_set_aside(*c, data / "settings.json", broken);
  auto on_disk = json_of(tolvex::testing::read_file(data / "settings.json"));
  EXPECT_EQ(on_disk["uiScale"], 1.25);
  EXPECT_EQ(on_disk["theme"], "dark");
  EXPECT_TRUE(on_disk["claudeBin"].is_null());
  EXPECT_TRUE(on_disk["codexBin"].is_null());
  next["uiScale"] = 1.5;
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}}).is_object());
}

TEST(DaemonSettingsFile, AnUnreadableFileIsNamedAndNeverWrittenOver) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  fs::create_directories(data / "settings.json");
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  // The start says so, naming the file; the page asks once it has started.
  const std::string reason = ": Is a directory (os error 21). ";
  EXPECT_EQ(c->result("get_settings_file_notice", json::object()),
            (json{{"file", (data / "settings.json").string()},
                  {"problem", "Could not read the settings file " + (data / "settings.json").string() + reason +
                                  "The program runs on the default settings and does not write over that file."}}));
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  json next = held;
  next["theme"] = "light";
  EXPECT_EQ(c->result("update_app_settings", {{"settings", next}}),
            "error: Could not read the settings file " + (data / "settings.json").string() +
                ": Is a directory (os error 21). The change was not saved, so that file is not written over.");
  EXPECT_TRUE(fs::is_directory(data / "settings.json"));
  EXPECT_EQ(c->result("get_app_settings", json::object()), held);
}

// The words that run the daemon as a user the settings file's mode keeps out.
// Root reads a file whatever its mode, so as root the daemon runs as "nobody"
// through setpriv; any other user is kept out by the mode alone. Nothing when
// the test runs as root and cannot drop its privileges.
std::optional<std::vector<std::string>> unprivileged_launcher() {
  if (::geteuid() != 0) return std::vector<std::string>{};
  auto setpriv = process::find_executable("setpriv", env::snapshot());
  if (!setpriv) return std::nullopt;
  std::vector<std::string> launcher{*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  std::vector<std::string> argv = launcher;
  argv.push_back("true");
  auto tried = process::run({.argv = argv}, tolvex::testing::hang_deadline());
  if (!tried || !tried->status.success()) return std::nullopt;
  return launcher;
}

// Whether the launcher's user may open `file` (and enter the folders above it).
bool reaches(const std::vector<std::string>& launcher, const fs::path& file) {
  std::vector<std::string> argv = launcher;
  argv.insert(argv.end(), {"test", "-r", file.string()});
  auto tried = process::run({.argv = argv}, tolvex::testing::hang_deadline());
  return tried && tried->status.success();
}

TEST(DaemonSettingsFile, AFileItMayNotReadIsNamedAndNeverWrittenOver) {
  auto launcher = unprivileged_launcher();
  if (!launcher) GTEST_SKIP() << "running as root with no setpriv that can drop to uid 65534: root reads every file";
  tolvex::testing::TempHome home;
  // A build below a folder only root may enter (a root user's clone in /root)
  // is out of the other user's reach: it runs a copy of the programs in the
  // test's folder, with a copy of the suppressions its sanitizer reads.
  fs::path program;
  std::vector<std::string> env;
  if (!launcher->empty() && !reaches(*launcher, tolvex::testing::DaemonProcess::binary())) {
    program = home.root() / "program" / "tolvex_daemon";
    fs::create_directories(program.parent_path());
    fs::copy_file(tolvex::testing::DaemonProcess::binary(), program);
    // The supervisor it starts lies beside it.
    fs::copy_file(tolvex::testing::DaemonProcess::binary().parent_path() / "tolvex_supervisor",
                  program.parent_path() / "tolvex_supervisor");
    const auto rules = program.parent_path() / "ubsan.supp";
    fs::copy_file(fs::path(TOLVEX_SOURCE_DIR) / "tests/support/ubsan.supp", rules);
    env.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" + rules.string());
  }
  const auto data = home.root() / "daemon-data";
  const auto file = data / "settings.json";
  const std::string bytes = json_text(kHeld);
  home.write("daemon-data/settings.json", bytes);
  if (!launcher->empty()) {
    // The daemon's own folders are its user's; the settings file stays root's.
    for (const auto& entry : fs::recursive_directory_iterator(home.root()))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    ASSERT_EQ(::chown(home.root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  } else {
    fs::permissions(file, fs::perms::none);
  }
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  if (!program.empty() && !reaches(*launcher, program))
    GTEST_SKIP() << "uid 65534 cannot reach " << program << " either: the temporary folder is out of its reach";
  auto daemon = tolvex::testing::DaemonProcess::start(
      {.data_dir = data, .extra_env = env, .launcher = *launcher, .program = program});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);

  const std::string unread = "Could not read the settings file " + file.string() + ": Permission denied (os error 13). ";
  const std::string start = unread + "The program runs on the default settings and does not write over that file.";
  const auto& said = daemon->startup_stderr();
  EXPECT_NE(std::ranges::find(said, "[storage] " + start), said.end()) << ::testing::PrintToString(said);
  EXPECT_EQ(c->result("get_settings_file_notice", json::object()), (json{{"file", file.string()}, {"problem", start}}));
  // It runs on the defaults, not on what it could not read.
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  EXPECT_NE(held["theme"], "dark");
  EXPECT_TRUE(held["claudeBin"].is_null()) << held["claudeBin"];
  json next = held;
  next["theme"] = "light";
  EXPECT_EQ(c->result("update_app_settings", {{"settings", next}}),
            "error: " + unread + "The change was not saved, so that file is not written over.");
  EXPECT_EQ(c->result("get_app_settings", json::object()), held);

  // The same file, neither replaced nor changed.
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(tolvex::testing::read_file(file), bytes);
}

TEST(DaemonSettingsFile, AKeyAnUpdateLeavesOutTakesTheDefaultOfAFreshStart) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  const json fresh = c->result("get_app_settings", json::object());
  ASSERT_TRUE(fresh.is_object()) << fresh;
  // As root claude refuses full access; this machine's default is the one a
  // fresh start has, and a record sent without the key gets the same.
  const std::string expected = types::default_access_mode_for(types::claude_full_access_refused_here());
  EXPECT_EQ(fresh["defaultAccessMode"], expected);
  auto saved = c->result("update_app_settings", {{"settings", {{"theme", "dark"}}}});
  ASSERT_TRUE(saved.is_object()) << saved;
  EXPECT_EQ(saved["defaultAccessMode"], expected);
  EXPECT_EQ(json_of(tolvex::testing::read_file(data / "settings.json"))["defaultAccessMode"], expected);
  // A file that could be read (or was absent) gives the page nothing to say.
  EXPECT_EQ(c->result("get_settings_file_notice", json::object()),
            (json{{"file", (data / "settings.json").string()}, {"problem", nullptr}}));
}

TEST(DaemonSettingsFile, RelativeWorkspaceFoldersAndOpenInCommandsAreRefused) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  for (const char* path : {"rel", "./rel", "rel/../rel"}) {
    EXPECT_EQ(c->result("add_workspace", {{"path", path}}), "error: Workspace path must be absolute.") << path;
  }
  EXPECT_EQ(c->result("list_workspaces", json::object()), json::array());
  EXPECT_FALSE(fs::exists(data / "workspaces.json"));

  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  const std::string nul("\0", 1);
  auto target = [](json changes) {
    json t = {{"id", "t"}, {"label", "T"}, {"kind", "command"}, {"command", "/usr/bin/ed"}};
    t.update(changes);
    return json::array({t});
  };
  const std::pair<json, std::string> cases[] = {
      {target({{"command", "rel/ed"}}), "openAppTargets must be an absolute path or a program name found on PATH"},
      {target({{"command", "/usr/bin/ed" + nul + "x"}}), "openAppTargets must not contain a NUL character"},
      {target({{"args", json::array({"-n" + nul})}}), "openAppTargets must not contain a NUL character"},
  };
  for (const auto& [targets, error] : cases) {
    json next = held;
    next["openAppTargets"] = targets;
    EXPECT_EQ(c->result("update_app_settings", {{"settings", next}}), "error: " + error) << targets;
  }
  json next = held;
  next["openAppTargets"] = target({{"command", "ed"}});
  auto saved = c->result("update_app_settings", {{"settings", next}});
  ASSERT_TRUE(saved.is_object()) << saved;
  EXPECT_EQ(saved["openAppTargets"][0]["command"], "ed");

  // A group's folder for copies, as every other folder a setting names.
  auto groups = [](const std::string& folder) {
    return json::array({{{"id", "g"}, {"name", "G"}, {"copiesFolder", folder}}});
  };
  for (const char* folder : {"rel/copies", "./copies"}) {
    next = saved;
    next["workspaceGroups"] = groups(folder);
    EXPECT_EQ(c->result("update_app_settings", {{"settings", next}}), "error: copiesFolder must be an absolute path")
        << folder;
  }
  next = saved;
  next["workspaceGroups"] = groups("~/copies");
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}}).is_object());
  EXPECT_EQ(json_of(tolvex::testing::read_file(data / "settings.json"))["workspaceGroups"][0]["copiesFolder"],
            "~/copies");
}

// A program that is a script whose "#!" program is gone: the kernel says
// "No such file or directory" as if the script were missing. It is refused
// when stored, and detection names the interpreter for one stored before.
TEST(DaemonSettingsFile, AScriptWhoseInterpreterIsMissingIsSaidByName) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  const fs::path script = home.write("bin/claude-wrapper", "#!/nonexistent/python3 -u\nprint('x')\n");
  fs::permissions(script, fs::perms::owner_all);
  home.write("daemon-data/settings.json", json_text(json{{"claudeBin", script.string()}}));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  const json engines = c->result("detect_engines", json::object());
  ASSERT_TRUE(engines.is_array()) << engines;
  auto claude = std::ranges::find_if(engines, [](const json& e) { return e["engineType"] == "claude"; });
  ASSERT_NE(claude, engines.end()) << engines;
  EXPECT_EQ((*claude)["error"], "Failed to execute claude: the script's interpreter is missing: /nonexistent/python3 "
                                "(named by " + script.string() + ")");

  json held = c->result("get_app_settings", json::object());
  for (const char* key : {"codexBin", "terminalShellPath"}) {
    json next = held;
    next[key] = script.string();
    EXPECT_EQ(c->result("update_app_settings", {{"settings", next}, {"base", held}}),
              "error: " + std::string(key) + " is a script whose interpreter is missing: /nonexistent/python3 (named by " +
                  script.string() + ")");
  }
  // A script whose interpreter is there is stored.
  const fs::path good = home.write("bin/good", "#!/bin/sh\nexit 0\n");
  fs::permissions(good, fs::perms::owner_all);
  json next = held;
  next["codexBin"] = good.string();
  EXPECT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());
}

// A file broken while the daemon runs is said to its clients when it is
// found, not at the next save, and get_settings_file_notice answers it; one
// mended by hand ends the notice. The settings held stay as they were.
TEST(DaemonSettingsFile, AFileBrokenWhileTheDaemonRunsIsSaidWhenFoundAndMendedEndsIt) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  const fs::path file = data / "settings.json";
  home.write("daemon-data/settings.json", json_text(kHeld));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  const json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  auto heard = [&](std::size_t nth) {
    return c->wait_for_note([&, seen = std::size_t{0}](const json& n) mutable {
      return n.value("method", "") == "settings-file-notice" && ++seen == nth;
    });
  };
  struct Case {
    std::string text;
    std::string problem;  // empty: none
  };
  const std::string unusable = "The settings file " + file.string() + " was changed and does not hold settings the "
                               "program can use: ";
  const std::string held_on = ". The program goes on with the settings it holds; the next change saved keeps that file aside.";
  const Case cases[] = {
      {"{\"theme\": \"dark\",\n  \"uiScale\": }", unusable + "expected value at line 2 column 14" + held_on},
      {json_text(kHeld), ""},
      {R"({"claudeBin": "bin/claude"})",
       "The settings file " + file.string() + " holds values the program cannot use, and uses others in their place: "
       "claudeBin must be an absolute path or a program name found on PATH. The next change saved keeps that file aside."},
      {R"({"theme": 5})", unusable + "invalid type: integer `5`, expected a string at line 1 column 11" + held_on},
  };
  std::size_t nth = 0;
  for (const auto& [text, problem] : cases) {
    SCOPED_TRACE(text);
    tolvex::testing::write_file(file, text);
    auto note = heard(++nth);
    ASSERT_TRUE(note) << "no notice of the changed file";
    const json expected = problem.empty() ? json() : json(problem);
    EXPECT_EQ((*note)["params"], (json{{"file", file.string()}, {"problem", expected}}));
    EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], expected);
    EXPECT_EQ(c->result("get_app_settings", json::object()), held);
  }
}

}  // namespace
}  // namespace tolvex::daemon
