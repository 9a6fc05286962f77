// The window's settings file through the program's own command table: removed
// or emptied while it runs, holding values that cannot work, unreadable, an
// update that leaves keys out; open-in commands and relative workspace
// folders refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/env.h"
#include "event_sink/recording_emitter.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Drives the settings commands of a program built over a temporary home and compares what they
// answer with settings.json on disk and with a later read. A test lays the file down first and
// then calls start(), so the program meets the folder as it stands at that moment. Commands go
// through call(), which hands back parsed JSON or the command's own error text for exact
// comparison. Events land in page_, which outlives a restarted program, so counts add up across
// programs until they are taken.
const json kHeld = {{"claudeBin", "/opt/claude/bin/claude"},
                    {"uiScale", 1.5},
                    {"defaultEngine", "codex"},
                    {"theme", "dark"}};

class SettingsFileCommands : public ::testing::Test {
 protected:
  SettingsFileCommands() { env::remove_override("DBUS_SESSION_BUS_ADDRESS"); }

  // The program started over the data folder as the test left it.
  void start() {
    // A second start() builds the new program before the old one is destroyed, because the
    // assignment comes after make_unique. Both report to the same page_.
    program_ = std::make_unique<testing::ProgramDispatcher>(
        home_, [this](testing::ProgramDispatcher::Wiring& w) { w.emitter = page_; });
  }
  // A refused command comes back as an error, not as JSON, so a test can tell a refusal from a
  // null answer.
  Result<json> call(const std::string& command, const json& args = json::object()) {
    auto answer = program_->call(command, args);
    if (!answer) return Err(answer.error());
    return json_of(answer->text());
  }
  fs::path file() const { return home_.data() / "settings.json"; }

  // Declared first and so destroyed last: program_ goes before the folder it works in.
  testing::TempHome home_;
  std::shared_ptr<event_sink::RecordingEmitter> page_ = std::make_shared<event_sink::RecordingEmitter>();
  std::unique_ptr<testing::ProgramDispatcher> program_;
};

TEST_F(SettingsFileCommands, ARemovedOrEmptiedFileLosesNoSettingOnTheNextChange) {
  home_.write("data/settings.json", json_text(kHeld));
  start();
  // One program runs through both rounds, so after the file is gone these values can no longer
  // come from disk.
  json held = call("get_app_settings").value();
  for (std::string how : {"removed", "{}"}) {
    // The loop value is both the label and, for "{}", the very text written.
    if (how == "removed") fs::remove(file());
    else testing::write_file(file(), how);
    json next = held;
    // The size grows by one each round, so an answer left over from the round before shows up:
    // from n at the start, the rounds must end at n+1 and n+2.
    next["codeFontSize"] = held["codeFontSize"].get<int>() + 1;
    auto saved = call("update_app_settings", {{"settings", next}});
    ASSERT_TRUE(saved) << how << ": " << saved.error();
    json on_disk = json_of(testing::read_file(file()));
    json now = call("get_app_settings").value();
    // Three views must agree: the update's answer, the file, and a later read.
    for (const json* settings : {&*saved, &on_disk, &now}) {
      for (auto it = kHeld.begin(); it != kHeld.end(); ++it)
        EXPECT_EQ((*settings)[it.key()], it.value()) << how << " " << it.key();
      EXPECT_EQ((*settings)["codeFontSize"], next["codeFontSize"]) << how;
    }
    held = *saved;
  }
  // A missing file or an empty object does not count as a bad file, so neither round announces
  // one.
  EXPECT_TRUE(page_->named("storage-file-set-aside").empty());
}

// Each round spoils one path setting, by a relative path or a NUL inside an absolute one, and
// restarts the program. The bad value must read as null while its neighbours stay, and the next
// save must go through.
TEST_F(SettingsFileCommands, StoredValuesThatCannotWorkAreSetAsideOnceNotAWallBeforeEverySave) {
  // The length is given because a string built from the literal alone would stop at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  for (auto [key, value] : {std::pair<std::string, std::string>{"claudeBin", "rel/claude"},
                            {"codexBin", "/usr/bin/codex" + nul + "x"},
                            {"terminalShellPath", "bin/zsh"}}) {
    json stored = kHeld;
    if (key == "claudeBin") stored.erase("claudeBin");
    stored[key] = value;
    const std::string broken = json_text(stored);
    home_.write("data/settings.json", broken);
    // Empties the record, so the count of one further down is about this round alone.
    page_->take();
    start();
    json held = call("get_app_settings").value();
    // Only the key that cannot work is dropped; theme, checked next, is still the stored one.
    EXPECT_TRUE(held[key].is_null()) << key << ": " << held[key];
    EXPECT_EQ(held["theme"], "dark") << key;
    json next = held;
    next["uiScale"] = 1.25;
    auto saved = call("update_app_settings", {{"settings", next}});
    ASSERT_TRUE(saved) << key << ": " << saved.error();
    auto told = page_->named("storage-file-set-aside");
    // The count covers the start and the save together: one notice for both, whichever step sent
    // it.
    ASSERT_EQ(told.size(), 1u) << key;
    EXPECT_EQ(told[0].payload()["file"], file().string());
    const std::string kept = told[0].payload()["keptAs"];
    // The kept copy is the file as it was, the dropped value included, so nothing the user wrote
    // is lost by the save.
    EXPECT_EQ(testing::read_file(kept), broken) << key;
    json on_disk = json_of(testing::read_file(file()));
    EXPECT_TRUE(on_disk[key].is_null()) << key;
    EXPECT_EQ(on_disk["theme"], "dark") << key;
    EXPECT_EQ(on_disk["uiScale"], 1.25) << key;
    fs::remove(kept);
  }
}

TEST_F(SettingsFileCommands, AnUnreadableFileIsNamedAndNeverWrittenOver) {
  // A folder in the file's place makes the read fail with EISDIR, number 21 on Linux. Unlike
  // taking read permission away, this also works when the tests run as root.
  fs::create_directories(file());
  start();
  EXPECT_EQ(call("get_settings_file_notice").value()["problem"],
            "Could not read the settings file " + file().string() +
                ": Is a directory (os error 21). The program runs on the default settings and does not write over "
                "that file.");
  json held = call("get_app_settings").value();
  json next = held;
  next["theme"] = "light";
  auto refused = call("update_app_settings", {{"settings", next}});
  ASSERT_FALSE(refused);
  // The same cause as in the notice, with another ending: here a change was asked for and lost.
  EXPECT_EQ(refused.error(), "Could not read the settings file " + file().string() +
                                 ": Is a directory (os error 21). The change was not saved, so that file is not "
                                 "written over.");
  EXPECT_TRUE(fs::is_directory(file()));
  // The refused theme must not linger in memory either, or the window would show a setting that is
  // gone after a restart.
  EXPECT_EQ(call("get_app_settings").value(), held);
}

TEST_F(SettingsFileCommands, AKeyAnUpdateLeavesOutTakesTheDefaultOfAFreshStart) {
  for (std::optional<std::string> sandbox : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    if (sandbox) env::set_override("IS_SANDBOX", *sandbox);
    else env::remove_override("IS_SANDBOX");
    // Does nothing in the first round, when no file exists yet. In the second it removes what the
    // first round saved, so the program again starts with no file.
    fs::remove(file());
    start();
    // Worked out after the override is set, since the answer may depend on it.
    const std::string expected = types::default_access_mode_for(types::claude_full_access_refused_here());
    EXPECT_EQ(call("get_app_settings").value()["defaultAccessMode"], expected);
    // The update carries the theme alone. The missing access mode must be filled with the same
    // value a start without a file gives.
    auto saved = call("update_app_settings", {{"settings", {{"theme", "dark"}}}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["defaultAccessMode"], expected) << sandbox.value_or("unset");
    EXPECT_EQ(json_of(testing::read_file(file()))["defaultAccessMode"], expected);
  }
}

TEST_F(SettingsFileCommands, OpenInCommandsAndWorkspaceFoldersMustBeAbsolute) {
  start();
  json held = call("get_app_settings").value();
  const std::string nul("\0", 1);
  // Each case holds only the fields that differ from a working target, so a single fault is tested
  // at a time.
  const std::pair<json, std::string> cases[] = {
      {{{"command", "rel/ed"}}, "openAppTargets must be an absolute path or a program name found on PATH"},
      {{{"command", "/bin/ed" + nul}}, "openAppTargets must not contain a NUL character"},
      {{{"args", json::array({"-n" + nul})}}, "openAppTargets must not contain a NUL character"},
  };
  for (const auto& [change, error] : cases) {
    json target = {{"id", "t"}, {"label", "T"}, {"kind", "command"}, {"command", "/bin/ed"}, {"args", json::array()}};
    // Overwrites just the named fields: in the first case command turns from "/bin/ed" into
    // "rel/ed" while args stays empty.
    target.update(change);
    json next = held;
    next["openAppTargets"] = json::array({target});
    auto refused = call("update_app_settings", {{"settings", next}});
    // Should the update be accepted, the saved settings are printed in place of the error, and the
    // comparison fails with something to read.
    EXPECT_EQ(refused ? refused->dump() : refused.error(), error) << change;
  }
  // A target held from before is refused where it would run.
  program_->state->app_settings.with([](types::AppSettings& s) {
    // Written straight into the state, past the check in update_app_settings, which would refuse
    // it. The refusal below therefore comes from open_workspace_in itself.
    s.open_app_targets = {types::OpenAppTarget{.id = "t", .label = "T", .kind = "command", .command = "rel/ed"}};
  });
  auto opened = call("open_workspace_in", {{"path", home_.root().string()}, {"command", "rel/ed"}, {"args", json::array()}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            "Failed to open app (command `rel/ed`): openAppTargets must be an absolute path or a program name found on PATH");

  for (const char* path : {"rel", "./rel", "rel/../rel"}) {
    auto added = call("add_workspace", {{"path", path}});
    EXPECT_EQ(added ? added->dump() : added.error(), "Workspace path must be absolute.") << path;
  }
  // None of the refused paths left an entry behind.
  EXPECT_EQ(call("list_workspaces").value(), json::array());
}

TEST_F(SettingsFileCommands, TwoPagesSavingFromOlderCopiesNeverUndoEachOther) {
  start();
  const json read_by_a = call("get_app_settings").value();
  json b_next = read_by_a;
  b_next["theme"] = "light";
  // Page B saves first, so page A's copy is out of date from here on.
  ASSERT_TRUE(call("update_app_settings", {{"settings", b_next}, {"base", read_by_a}}));
  json a_next = read_by_a;
  a_next["defaultEngine"] = "codex";
  // A still sends the old theme, but it equals the one in A's base and so is not a change. Only
  // defaultEngine differs from the base, and B's "light" survives.
  auto saved = call("update_app_settings", {{"settings", a_next}, {"base", read_by_a}});
  ASSERT_TRUE(saved) << saved.error();
  for (const json& settings : {*saved, call("get_app_settings").value(), json_of(testing::read_file(file()))}) {
    EXPECT_EQ(settings["theme"], "light");
    EXPECT_EQ(settings["defaultEngine"], "codex");
  }
  // Every page hears each save, so one holding an older copy reads again.
  EXPECT_EQ(page_->named("app-settings-changed").size(), 2u);
  // A refused save changed nothing and says nothing.
  json refused = *saved;
  // With the last saved settings as base, the scale is the only change, so the refusal is about
  // this value.
  refused["uiScale"] = 9.0;
  EXPECT_FALSE(call("update_app_settings", {{"settings", refused}, {"base", *saved}}));
  EXPECT_EQ(page_->named("app-settings-changed").size(), 2u);
}

// The mail forms save into the same settings: every page hears each save as
// it hears any other, and one ends the start's notice of a bad file.
TEST_F(SettingsFileCommands, MailSavesAreToldToEveryPageAndEndTheNoticeOfABadFile) {
  home_.write("data/settings.json", "{ not json");
  start();
  ASSERT_TRUE(call("get_settings_file_notice").value()["problem"].is_string());
  json sender = call("get_email_sender_settings").value()["settings"];
  sender["senderName"] = "Build bot";
  auto sent = call("update_email_sender_settings",
                   {{"request", {{"settings", sender}, {"secret", nullptr}, {"clearSecret", false}}}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(page_->named("app-settings-changed").size(), 1u);
  // A successful save of the mail form ends the notice, though the form touches only part of the
  // settings.
  EXPECT_EQ(call("get_settings_file_notice").value()["problem"], nullptr);
  EXPECT_EQ(call("get_app_settings").value()["emailSender"]["senderName"], "Build bot");

  json inbound = call("get_email_inbound_settings").value()["settings"];
  inbound["imapHost"] = "imap.example.test";
  auto saved = call("update_email_inbound_settings", {{"request", {{"settings", inbound}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(page_->named("app-settings-changed").size(), 2u);
  EXPECT_EQ(json_of(testing::read_file(file()))["emailInbound"]["imapHost"], "imap.example.test");

  // A save that cannot be written tells nothing.
  fs::remove(file());
  // A folder at the file's path makes the write fail, for root as well.
  fs::create_directories(file());
  inbound["imapHost"] = "imap.other.test";
  EXPECT_FALSE(call("update_email_inbound_settings", {{"request", {{"settings", inbound}}}}));
  // Still the two from the saves that succeeded.
  EXPECT_EQ(page_->named("app-settings-changed").size(), 2u);
}

TEST_F(SettingsFileCommands, AnOpenInCommandThatIsAFolderIsSaidAsSuch) {
  // An absolute path that exists, so it passes the check for relative paths and fails only for
  // being a folder.
  const fs::path folder = home_.root() / "an-editor";
  fs::create_directories(folder);
  start();
  json held = call("get_app_settings").value();
  json next = held;
  next["openAppTargets"] =
      json::array({{{"id", "t"}, {"label", "T"}, {"kind", "command"}, {"command", folder.string()}, {"args", json::array()}}});
  auto refused = call("update_app_settings", {{"settings", next}, {"base", held}});
  EXPECT_EQ(refused ? refused->dump() : refused.error(), "openAppTargets is a folder: " + folder.string());
  // One stored before is said at Open in, not as "No such file".
  program_->state->app_settings.with([&](types::AppSettings& s) {
    s.open_app_targets = {types::OpenAppTarget{.id = "t", .label = "T", .kind = "command", .command = folder.string()}};
  });
  auto opened =
      call("open_workspace_in", {{"path", home_.root().string()}, {"command", folder.string()}, {"args", json::array()}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Failed to open app (command `" + folder.string() + "`): openAppTargets is a folder: " +
                                folder.string());
}

}  // namespace
}  // namespace tolvex::settings
