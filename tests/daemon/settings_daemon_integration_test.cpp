// The daemon's settings through the real tolvex_daemon: a settings file
// broken while it runs, stored programs, paths and scripts that could not
// work, and a second daemon started on the same data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::DaemonClient;

// An absent file reads as empty text, so a before-and-after comparison also works while no
// settings file has been written yet.
std::string text_if_present(const fs::path& file) {
  return fs::exists(file) ? tolvex::testing::read_file(file) : std::string();
}

// Looks at the folder's own entries only, in no fixed order, so callers should rely on the count
// and not on positions.
std::vector<fs::path> kept_copies(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

TEST(DaemonSettings, AFileBrokenWhileRunningKeepsEverySettingAndTheClientsAreTold) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  // Written before the start, so these values can only reach the client by being loaded from disk.
  home.write("daemon-data/settings.json", json_text(json{{"claudeBin", "/opt/claude/bin/claude"}, {"uiScale", 1.5}}));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  ASSERT_EQ(held["claudeBin"], "/opt/claude/bin/claude");
  // Broken only after the held values were confirmed: from here on the daemon's memory is the one
  // place that still has them.
  tolvex::testing::write_file(data / "settings.json", "{oops");

  json next = held;
  // One more than the held size, so the saved value is sure to differ: a held 13 would be sent as
  // 14.
  next["codeFontSize"] = held["codeFontSize"].get<int>() + 1;
  auto saved = c->result("update_app_settings", {{"settings", next}});
  ASSERT_TRUE(saved.is_object()) << saved;
  tolvex::testing::expect_set_aside(*c, data / "settings.json", "{oops");

  // In memory, in the answer and on disk: the held settings with the one change.
  auto now = c->result("get_app_settings", json::object());
  auto on_disk = json_of(tolvex::testing::read_file(data / "settings.json"));
  // The same three checks run on the answer, the memory and the file, so a change that reached
  // only one of them fails here.
  for (const json* settings : {&saved, &now, &on_disk}) {
    EXPECT_EQ((*settings)["claudeBin"], "/opt/claude/bin/claude") << *settings;
    EXPECT_EQ((*settings)["uiScale"], 1.5) << *settings;
    EXPECT_EQ((*settings)["codeFontSize"], next["codeFontSize"]) << *settings;
  }
  // Once: the next change finds a good file.
  next["codeFontSize"] = next["codeFontSize"].get<int>() + 1;
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}}).is_object());
  // A count of 2 would mean the second save also set aside the file that the first one had just
  // written.
  EXPECT_EQ(kept_copies(data, "settings.json.corrupt-").size(), 1u);
}

TEST(DaemonSettings, ProgramsPathsAndScriptsThatCannotWorkAreRefusedWhenStored) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  fs::create_directories(home.root() / "p1");
  home.write("daemon-data/workspaces.json",
             json_text(json::array({{{"id", "p1"}, {"name", "p1"}, {"path", (home.root() / "p1").string()}}})));
  auto daemon = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(daemon);
  auto c = DaemonClient::connect(*daemon);
  ASSERT_TRUE(c);
  json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  // The explicit length matters: built from "\0" alone the string would be empty, and the cases
  // below would hold no NUL at all.
  const std::string nul("\0", 1);

  // One key changed on top of the held settings; `error` is the message without the "error: " that
  // the client puts in front.
  struct AppCase {
    const char* key;
    std::string value;
    std::string error;  // empty: stored
  };
  // Text before a NUL can look like a good path: "/usr/bin/true", NUL, "x" is 15 characters, yet a
  // C string would end after 13. A relative value with a slash is refused, while the bare name
  // "claude" is stored.
  const AppCase app_cases[] = {
      {"codexBin", "/usr/bin/true" + nul + "x", "codexBin must not contain a NUL character"},
      {"claudeBin", "/usr/bin/claude" + nul + "--x", "claudeBin must not contain a NUL character"},
      {"claudeBin", "rel/claude", "claudeBin must be an absolute path or a program name found on PATH"},
      {"codexBin", "./codex", "codexBin must be an absolute path or a program name found on PATH"},
      {"terminalShellPath", "bin/zsh", "terminalShellPath must be an absolute path or a program name found on PATH"},
      {"codexArgs", "--x" + nul + "y", "codexArgs must not contain a NUL character"},
      {"claudeBin", "claude", ""},
      {"codexBin", "/usr/local/bin/codex", ""},
  };
  // Named `c_` because `c` is the client, which the loop body still calls.
  for (const auto& c_ : app_cases) {
    // Read anew each round, since a stored case rewrites the file.
    const std::string before = text_if_present(data / "settings.json");
    json next = held;
    next[c_.key] = c_.value;
    auto answer = c->result("update_app_settings", {{"settings", next}});
    if (c_.error.empty()) {
      ASSERT_TRUE(answer.is_object()) << c_.key << ": " << answer;
      EXPECT_EQ(answer[c_.key], c_.value);
      // Later cases build on the stored record. Once "claude" is stored, the codexBin case sends
      // it along instead of putting the old claudeBin back.
      held = answer;
      continue;
    }
    // A refusal comes back as a plain string, which is why is_object() serves as the success check
    // elsewhere.
    EXPECT_EQ(answer, "error: " + c_.error) << c_.key;
    EXPECT_EQ(text_if_present(data / "settings.json"), before) << c_.key;
    EXPECT_EQ(c->result("get_app_settings", json::object()), held) << c_.key;
  }

  struct WorkspaceCase {
    json settings;
    std::string error;
  };
  // Each entry is refused, so there is no empty error here. In launchScripts the NUL sits in a
  // nested `script`, but the message names the outer key; a NUL at the very end counts too.
  const WorkspaceCase workspace_cases[] = {
      {{{"gitRoot", "sub" + nul + "x"}}, "gitRoot must not contain a NUL character"},
      {{{"launchScript", "echo" + nul + "x"}}, "launchScript must not contain a NUL character"},
      {{{"launchScripts", json::array({{{"id", "a"}, {"script", "make" + nul}, {"icon", "play"}}})}},
       "launchScripts must not contain a NUL character"},
      {{{"worktreeSetupScript", "npm ci" + nul}}, "worktreeSetupScript must not contain a NUL character"},
      {{{"codexHome", "home" + nul}}, "codexHome must not contain a NUL character"},
  };
  const std::string list_before = tolvex::testing::read_file(data / "workspaces.json");
  for (const auto& w : workspace_cases) {
    auto answer = c->result("update_workspace_settings", {{"id", "p1"}, {"settings", w.settings}});
    EXPECT_EQ(answer, "error: " + w.error) << w.settings;
  }
  // Compared once after the loop: a lasting write by any of the refused updates would show here.
  EXPECT_EQ(tolvex::testing::read_file(data / "workspaces.json"), list_before);
  auto listed = c->result("list_workspaces", json::object());
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed;
  // A gitRoot that is missing or null passes; only a stored string fails.
  EXPECT_FALSE(listed[0]["settings"].contains("gitRoot") && listed[0]["settings"]["gitRoot"].is_string()) << listed;
  // A good value still goes through, and a relative Git root is the workspace's own affair.
  auto good = c->result("update_workspace_settings", {{"id", "p1"}, {"settings", {{"gitRoot", "sub"}}}});
  ASSERT_TRUE(good.is_object()) << good;
  EXPECT_EQ(good["settings"]["gitRoot"], "sub");
  // The separate call for a workspace's codex program keeps the same path rule, and its message
  // says codexBin although the parameter is codex_bin.
  EXPECT_EQ(c->result("update_workspace_codex_bin", {{"id", "p1"}, {"codex_bin", "bin/codex"}}),
            "error: codexBin must be an absolute path or a program name found on PATH");
}

TEST(DaemonSettings, ASecondDaemonOnTheSameDataFolderNamesTheFirstAndExits) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "daemon-data";
  // The first daemon must be up before the second is spawned, or the second could take the folder
  // itself.
  auto first = tolvex::testing::DaemonProcess::start({.data_dir = data});
  ASSERT_TRUE(first);

  auto env = env::snapshot();
  env["TOLVEX_DAEMON_TOKEN"] = "test-token";
  // Port 0 lets the system pick a free port, so the two cannot clash over an address and the data
  // folder is what they contend for.
  auto second = process::Child::spawn({.argv = {tolvex::testing::DaemonProcess::binary().string(), "--listen",
                                                "127.0.0.1:0", "--data-dir", data.string()},
                                       .env = std::move(env),
                                       .stdout_mode = process::Stdio::Null,
                                       .stderr_mode = process::Stdio::Pipe});
  ASSERT_TRUE(second) << second.error();
  // Standard error is read to its end before the wait, because a child blocked on a full pipe
  // would never exit.
  process::LineReader err((*second)->take_stderr());
  std::string said;
  while (auto line = err.next_line(tolvex::testing::hang_deadline())) said += *line + "\n";
  auto status = (*second)->wait(tolvex::testing::hang_deadline());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->success()) << said;
  EXPECT_NE(said.find("in use by another tolvex_daemon"), std::string::npos) << said;
  EXPECT_NE(said.find("process " + std::to_string(first->pid())), std::string::npos) << said;
  EXPECT_NE(said.find("listening on " + first->host()), std::string::npos) << said;
  // The refusal itself contains "listening on", so the program name is included to match only a
  // daemon announcing its own start.
  EXPECT_EQ(said.find("tolvex_daemon listening on"), std::string::npos) << said;

  // The first serves on; once it has ended the folder is free at once.
  auto c = DaemonClient::connect(*first);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->result("list_workspaces", json::object()).is_array());
  c.reset();
  first->kill();
  // Started right after the kill with no cleanup of the folder, so a claim that outlived its
  // process would make this fail.
  auto third = tolvex::testing::DaemonProcess::start({.data_dir = data});
  EXPECT_TRUE(third);
}

}  // namespace
}  // namespace tolvex::daemon
