// The daemon's settings as several people and set-ups meet them through the
// real tolvex_daemon: two clients saving from copies of different ages, a
// settings file that is a link, a file that is not settings at the start, and
// paths that name the wrong kind of thing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::DaemonClient;
using tolvex::testing::json_of;
using tolvex::testing::json_text;

struct Daemon {
  tolvex::testing::TempHome home;
  fs::path data = home.root() / "daemon-data";
  std::unique_ptr<tolvex::testing::DaemonProcess> process;

  bool start() {
    process = tolvex::testing::DaemonProcess::start({.data_dir = data});
    return process != nullptr;
  }
  std::unique_ptr<DaemonClient> client() const { return DaemonClient::connect(*process); }
  fs::path file() const { return data / "settings.json"; }
};

size_t changes_heard(const DaemonClient& c) {
  return std::ranges::count_if(c.notes(), [](const json& n) { return n.value("method", "") == "app-settings-changed"; });
}

TEST(DaemonSharedSettings, TwoClientsSavingFromOlderCopiesNeverUndoEachOther) {
  Daemon d;
  ASSERT_TRUE(d.start());
  auto a = d.client();
  auto b = d.client();
  ASSERT_TRUE(a && b);
  // A reads first and keeps its copy while B changes the theme.
  const json read_by_a = a->result("get_app_settings", json::object());
  const json read_by_b = b->result("get_app_settings", json::object());
  ASSERT_TRUE(read_by_a.is_object()) << read_by_a;
  ASSERT_NE(read_by_a["theme"], "light");
  json b_next = read_by_b;
  b_next["theme"] = "light";
  ASSERT_TRUE(b->result("update_app_settings", {{"settings", b_next}, {"base", read_by_b}}).is_object());
  // Every client hears of it, A too.
  ASSERT_TRUE(a->wait_for("app-settings-changed"));

  json a_next = read_by_a;
  a_next["defaultEngine"] = "codex";
  const json saved = a->result("update_app_settings", {{"settings", a_next}, {"base", read_by_a}});
  ASSERT_TRUE(saved.is_object()) << saved;
  const json now = b->result("get_app_settings", json::object());
  const json on_disk = json_of(tolvex::testing::read_file(d.file()));
  for (const json* settings : {&saved, &now, &on_disk}) {
    EXPECT_EQ((*settings)["theme"], "light");
    EXPECT_EQ((*settings)["defaultEngine"], "codex");
  }
  ASSERT_TRUE(b->wait_for_note([&](const json&) { return changes_heard(*b) >= 2; }));

  // A client that sends a whole record without the copy it read still has
  // every key that differs from the held settings laid over them.
  json whole = now;
  whole["codeFontSize"] = now["codeFontSize"].get<int>() + 1;
  const json laid = b->result("update_app_settings", {{"settings", whole}});
  ASSERT_TRUE(laid.is_object()) << laid;
  EXPECT_EQ(laid["codeFontSize"], whole["codeFontSize"]);
  EXPECT_EQ(laid["theme"], "light");
}

// Codex's unified-exec choice is shown by every Settings page too: a change
// of it is told to every client, as a settings save is.
// Two pages press "New group" (or add an open-in target, or drop a skill
// folder) from the same copy: every entry either added stays, and what one
// removed stays removed.
TEST(DaemonSharedSettings, ListsChangedByTwoClientsFromOneCopyKeepEveryEntry) {
  Daemon d;
  ASSERT_TRUE(d.start());
  auto a = d.client();
  auto b = d.client();
  ASSERT_TRUE(a && b);
  auto group = [](const std::string& id) { return json{{"id", id}, {"name", id}}; };
  auto target = [](const std::string& id) {
    return json{{"id", id}, {"label", id}, {"kind", "command"}, {"command", "/bin/true"}};
  };
  json start = a->result("get_app_settings", json::object());
  ASSERT_TRUE(start.is_object()) << start;
  start["workspaceGroups"] = json::array({group("GA"), group("GB")});
  start["customSkillDirectories"] = json::array({"/skills/one", "/skills/two"});
  start = a->result("update_app_settings", {{"settings", start}});
  ASSERT_TRUE(start.is_object()) << start;
  const json copy = b->result("get_app_settings", json::object());
  const size_t targets = copy["openAppTargets"].size();

  json by_a = copy;
  by_a["workspaceGroups"].push_back(group("GC"));
  by_a["openAppTargets"].push_back(target("ta"));
  by_a["customSkillDirectories"] = json::array({"/skills/two"});
  json by_b = copy;
  by_b["workspaceGroups"].push_back(group("GD"));
  by_b["openAppTargets"].push_back(target("tb"));
  by_b["customSkillDirectories"].push_back("/skills/three");
  ASSERT_TRUE(a->result("update_app_settings", {{"settings", by_a}, {"base", copy}}).is_object());
  const json saved = b->result("update_app_settings", {{"settings", by_b}, {"base", copy}});
  ASSERT_TRUE(saved.is_object()) << saved;

  auto ids = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry["id"]);
    return out;
  };
  const json now = a->result("get_app_settings", json::object());
  const json on_disk = json_of(tolvex::testing::read_file(d.file()));
  for (const json* settings : {&saved, &now, &on_disk}) {
    EXPECT_EQ(ids((*settings)["workspaceGroups"]), (std::vector<std::string>{"GA", "GB", "GC", "GD"}));
    const auto open_in = ids((*settings)["openAppTargets"]);
    ASSERT_EQ(open_in.size(), targets + 2) << (*settings)["openAppTargets"];
    EXPECT_EQ(open_in[targets], "ta");
    EXPECT_EQ(open_in[targets + 1], "tb");
    EXPECT_EQ((*settings)["customSkillDirectories"], json::array({"/skills/two", "/skills/three"}));
  }

  // One target edited on both pages from one copy, its label on one and its
  // arguments on the other: both edits stay.
  const json read = a->result("get_app_settings", json::object());
  json label_by_a = read, args_by_b = read;
  for (auto& t : label_by_a["openAppTargets"])
    if (t["id"] == "ta") t["label"] = "Renamed";
  for (auto& t : args_by_b["openAppTargets"])
    if (t["id"] == "ta") t["args"] = json::array({"--new-window"});
  ASSERT_TRUE(a->result("update_app_settings", {{"settings", label_by_a}, {"base", read}}).is_object());
  const json both = b->result("update_app_settings", {{"settings", args_by_b}, {"base", read}});
  ASSERT_TRUE(both.is_object()) << both;
  const json stored = json_of(tolvex::testing::read_file(d.file()));
  for (const json* settings : {&both, &stored}) {
    auto t = std::ranges::find_if((*settings)["openAppTargets"], [](const json& e) { return e["id"] == "ta"; });
    ASSERT_NE(t, (*settings)["openAppTargets"].end());
    EXPECT_EQ((*t)["label"], "Renamed");
    EXPECT_EQ((*t)["args"], json::array({"--new-window"}));
  }
}

// A warm runtime lifetime is saved as the next start reads it: the save
// brings it into the read's range, so it never changes behind the page.
TEST(DaemonSharedSettings, TheWarmRuntimeLifetimeIsSavedInTheRangeTheNextStartReads) {
  const std::pair<int, int> cases[] = {{900, 7200}, {15, 7200}, {9000, 9000}, {20000, 14400}};
  Daemon d;
  ASSERT_TRUE(d.start());
  auto c = d.client();
  ASSERT_TRUE(c);
  for (const auto& [sent, kept] : cases) {
    json held = c->result("get_app_settings", json::object());
    json next = held;
    next["codexWarmTtlSeconds"] = sent;
    const json saved = c->result("update_app_settings", {{"settings", next}, {"base", held}});
    ASSERT_TRUE(saved.is_object()) << saved;
    EXPECT_EQ(saved["codexWarmTtlSeconds"], kept) << sent;
    EXPECT_EQ(json_of(tolvex::testing::read_file(d.file()))["codexWarmTtlSeconds"], kept) << sent;
    // Another key saved after it leaves it as it is.
    held = saved;
    next = held;
    next["codeFontSize"] = held["codeFontSize"].get<int>() == 12 ? 13 : 12;
    EXPECT_EQ(c->result("update_app_settings", {{"settings", next}, {"base", held}})["codexWarmTtlSeconds"], kept);
  }
  c.reset();
  d.process.reset();
  ASSERT_TRUE(d.start());
  auto again = d.client();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->result("get_app_settings", json::object())["codexWarmTtlSeconds"], 14400);
  EXPECT_EQ(again->result("get_settings_file_notice", json::object())["problem"], nullptr);
}

TEST(DaemonSharedSettings, ACodexChoiceIsToldToEveryClient) {
  Daemon d;
  ASSERT_TRUE(d.start());
  auto a = d.client();
  auto b = d.client();
  ASSERT_TRUE(a && b);
  auto heard = [&](size_t count) {
    return b->wait_for_note([&](const json&) { return changes_heard(*b) >= count; }).has_value();
  };
  const json chosen = a->result("set_codex_unified_exec_official_override", {{"enabled", false}});
  ASSERT_TRUE(chosen.is_object()) << chosen;
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(b->result("get_codex_unified_exec_external_status", json::object())["explicitUnifiedExecValue"], false);
  ASSERT_TRUE(a->result("restore_codex_unified_exec_official_default", json::object()).is_object());
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(b->result("get_codex_unified_exec_external_status", json::object())["hasExplicitUnifiedExec"], false);
}

TEST(DaemonSharedSettings, ALinkedSettingsFileIsWrittenWhereItPointsAndKeepsItsLink) {
  Daemon d;
  const fs::path target = d.home.root() / "dotfiles" / "tolvex" / "settings.json";
  d.home.write("dotfiles/tolvex/settings.json", json_text(json{{"theme", "dark"}}));
  fs::create_directories(d.data);
  const fs::path link_text = fs::path("..") / "dotfiles" / "tolvex" / "settings.json";
  fs::create_symlink(link_text, d.file());
  ASSERT_TRUE(d.start());
  auto c = d.client();
  ASSERT_TRUE(c);
  json held = c->result("get_app_settings", json::object());
  ASSERT_EQ(held["theme"], "dark") << held;

  json next = held;
  next["uiScale"] = 1.25;
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(d.file())));
  EXPECT_EQ(fs::read_symlink(d.file()), link_text);
  json written = json_of(tolvex::testing::read_file(target));
  EXPECT_EQ(written["uiScale"], 1.25);
  EXPECT_EQ(written["theme"], "dark");

  // Broken by hand meanwhile: the target's text is kept aside beside it, the
  // link stays and leads to the new settings.
  const std::string broken = "{ not json";
  tolvex::testing::write_file(target, broken);
  next["uiScale"] = 1.5;
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}}).is_object());
  auto told = c->wait_for("storage-file-set-aside");
  ASSERT_TRUE(told);
  const fs::path kept = (*told)["keptAs"].get<std::string>();
  EXPECT_TRUE(fs::equivalent(kept.parent_path(), target.parent_path())) << kept;
  EXPECT_EQ(tolvex::testing::read_file(kept), broken);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(d.file())));
  EXPECT_EQ(json_of(tolvex::testing::read_file(target))["uiScale"], 1.5);
}

TEST(DaemonSharedSettings, AFileThatIsNotSettingsIsSaidAtTheStartUntilASaveReplacesIt) {
  const std::pair<std::string, std::string> files[] = {
      {"{\"theme\": \"dark\",", "not JSON"},
      {"{\"theme\": 5}", "a number where a text belongs"},
      {"[1, 2]", "a list whose values are of the wrong kinds"},
      {"\"dark\"", "a text"},
      {"5", "a number"},
  };
  for (const auto& [text, what] : files) {
    SCOPED_TRACE(what);
    Daemon d;
    d.home.write("daemon-data/settings.json", text);
    ASSERT_TRUE(d.start());
    auto c = d.client();
    ASSERT_TRUE(c);
    const std::string lead = "The settings file " + d.file().string() + " does not hold settings the program can use: ";
    const std::string tail = ". The program runs on the default settings; the next change saved keeps that file aside.";
    const json notice = c->result("get_settings_file_notice", json::object());
    ASSERT_TRUE(notice["problem"].is_string()) << notice;
    const std::string problem = notice["problem"];
    EXPECT_TRUE(problem.starts_with(lead) && problem.ends_with(tail)) << problem;
    const auto& said = d.process->startup_stderr();
    EXPECT_NE(std::ranges::find(said, "[storage] " + problem), said.end()) << ::testing::PrintToString(said);

    json held = c->result("get_app_settings", json::object());
    json next = held;
    next["uiScale"] = 1.25;
    ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());
    tolvex::testing::expect_set_aside(*c, d.file(), text);
    EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], nullptr);
  }
}

// The record in its array form, the values in field order: `[]` is every
// default and `["dark"]` names the first field (codexBin), with no notice;
// the next save keeps them and writes the object form.
TEST(DaemonSharedSettings, TheArrayFormIsReadWithNoNoticeAndTheNextSaveWritesTheObjectForm) {
  const std::pair<std::string, json> files[] = {
      {"[]", json::object()},
      {R"(["dark"])", {{"codexBin", "dark"}}},
      {R"(["/opt/codex/bin/codex", "/opt/claude/bin/claude"])",
       {{"codexBin", "/opt/codex/bin/codex"}, {"claudeBin", "/opt/claude/bin/claude"}}},
  };
  json defaults;
  {
    Daemon d;
    ASSERT_TRUE(d.start());
    defaults = d.client()->result("get_app_settings", json::object());
  }
  for (const auto& [text, named] : files) {
    SCOPED_TRACE(text);
    Daemon d;
    d.home.write("daemon-data/settings.json", text);
    ASSERT_TRUE(d.start());
    auto c = d.client();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], nullptr);
    json held = c->result("get_app_settings", json::object());
    json expected = defaults;
    expected.update(named);
    EXPECT_EQ(held, expected);

    json next = held;
    next["uiScale"] = 1.25;
    ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());
    // The set-aside notice comes before the save's answer, when there is one.
    EXPECT_TRUE(std::ranges::none_of(c->notes(), [](const json& n) { return n.value("method", "") == "storage-file-set-aside"; }));
    json written = json_of(tolvex::testing::read_file(d.file()));
    ASSERT_TRUE(written.is_object()) << written;
    EXPECT_EQ(written["uiScale"], 1.25);
    for (auto it = named.begin(); it != named.end(); ++it) EXPECT_EQ(written[it.key()], it.value()) << it.key();
  }
}

// Values the start puts back (a program it must not run, a number out of its
// range) are said as a file it cannot use is, naming the file and each key;
// the page's later saves are not refused over them, and the notice ends.
TEST(DaemonSharedSettings, ValuesPutBackAtTheStartAreSaidUntilASaveWritesTheValuesInUse) {
  struct Case {
    json stored;
    std::string reasons;
    bool kept_aside;
  };
  const Case cases[] = {
      {{{"claudeBin", "bin/claude"}, {"theme", "dark"}},
       "claudeBin must be an absolute path or a program name found on PATH",
       true},
      {{{"uiScale", 9.0}, {"codexMaxHotRuntimes", 20}, {"codexWarmTtlSeconds", 60}, {"theme", "dark"}},
       "codexWarmTtlSeconds must be within [7200, 14400]; codexMaxHotRuntimes must be within [0, 8]; uiScale must be "
       "within [0.8, 2.6]",
       false},
      {{{"codexAutoCompactionThresholdPercent", 95}, {"customSkillDirectories", json::array({"/skills", "rel"})}},
       "customSkillDirectories must be an absolute path; codexAutoCompactionThresholdPercent must be 92 or a "
       "multiple of 10 within [100, 200]",
       true},
  };
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.reasons);
    Daemon d;
    const std::string text = json_text(c_.stored);
    d.home.write("daemon-data/settings.json", text);
    ASSERT_TRUE(d.start());
    auto c = d.client();
    ASSERT_TRUE(c);
    const std::string expected =
        "The settings file " + d.file().string() + " holds values the program cannot use, and uses others in their "
        "place: " + c_.reasons + ". " +
        (c_.kept_aside ? "The next change saved keeps that file aside."
                       : "The next change saved writes the values in use into that file.");
    EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], expected);
    const auto& said = d.process->startup_stderr();
    EXPECT_NE(std::ranges::find(said, "[storage] " + expected), said.end()) << ::testing::PrintToString(said);

    // A page saves what it was shown: no value it put back refuses the save.
    json held = c->result("get_app_settings", json::object());
    json next = held;
    next["codeFontSize"] = held["codeFontSize"].get<int>() + 1;
    const json saved = c->result("update_app_settings", {{"settings", next}, {"base", held}});
    ASSERT_TRUE(saved.is_object()) << saved;
    if (c_.kept_aside) tolvex::testing::expect_set_aside(*c, d.file(), text);
    const json on_disk = json_of(tolvex::testing::read_file(d.file()));
    for (const json* settings : {&saved, &on_disk}) {
      EXPECT_EQ((*settings)["uiScale"], 1.0);
      EXPECT_EQ((*settings)["codexMaxHotRuntimes"], held["codexMaxHotRuntimes"]);
      EXPECT_EQ((*settings)["codexWarmTtlSeconds"], held["codexWarmTtlSeconds"]);
      EXPECT_EQ((*settings)["codeFontSize"], next["codeFontSize"]);
    }
    EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], nullptr);
  }
}

TEST(DaemonSharedSettings, ANoticeOfAnUnreadableFileEndsOnceASaveWentThrough) {
  Daemon d;
  fs::create_directories(d.file());
  ASSERT_TRUE(d.start());
  auto c = d.client();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->result("get_settings_file_notice", json::object())["problem"].is_string());
  fs::remove(d.file());
  json held = c->result("get_app_settings", json::object());
  json next = held;
  next["theme"] = "light";
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());
  EXPECT_EQ(c->result("get_settings_file_notice", json::object())["problem"], nullptr);
}

TEST(DaemonSharedSettings, PathsNamingTheWrongKindOfThingAreRefusedWhenStoredAndSaidWhereUsed) {
  Daemon d;
  const fs::path folder = d.home.root() / "a-folder";
  fs::create_directories(folder);
  const fs::path plain = d.home.write("plain-file", "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  // Held from before: a folder the file names runs nothing, and is said in
  // words where it is used, without keeping any other change from saving.
  d.home.write("daemon-data/settings.json", json_text(json{{"claudeBin", folder.string()}}));
  ASSERT_TRUE(d.start());
  auto c = d.client();
  ASSERT_TRUE(c);
  const json held = c->result("get_app_settings", json::object());
  ASSERT_TRUE(held.is_object()) << held;
  ASSERT_EQ(held["claudeBin"], folder.string());
  const json engines = c->result("detect_engines", json::object());
  auto claude = std::ranges::find_if(engines, [](const json& e) { return e["engineType"] == "claude"; });
  ASSERT_NE(claude, engines.end()) << engines;
  EXPECT_EQ((*claude)["error"], "The claude program set in the settings is a folder: " + folder.string());
  json theme = held;
  theme["theme"] = "light";
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", theme}, {"base", held}}).is_object());

  auto target = [](const std::string& command) {
    return json::array({{{"id", "t"}, {"label", "T"}, {"kind", "command"}, {"command", command}}});
  };
  struct Case {
    std::string key;
    json value;
    std::string error;
  };
  const std::vector<Case> cases{
      {"claudeBin", plain.string(), "claudeBin is not executable: " + plain.string()},
      {"codexBin", plain.string(), "codexBin is not executable: " + plain.string()},
      {"terminalShellPath", folder.string(), "terminalShellPath is a folder: " + folder.string()},
      {"openAppTargets", target(plain.string()), "openAppTargets is not executable: " + plain.string()},
      {"notificationSoundCustomPath", "sounds/ding.wav", "notificationSoundCustomPath must be an absolute path"},
      {"customSkillDirectories", json::array({"../skills"}), "customSkillDirectories must be an absolute path"},
      {"customSkillDirectories", json::array({plain.string()}), "customSkillDirectories is not a folder: " + plain.string()},
  };
  for (const auto& c_ : cases) {
    json next = held;
    next[c_.key] = c_.value;
    EXPECT_EQ(c->result("update_app_settings", {{"settings", next}, {"base", held}}), "error: " + c_.error) << c_.key;
  }
  // Good values still save: a program that is not there yet, a home folder.
  json next = held;
  next["codexBin"] = (folder / "later" / "codex").string();
  next["claudeBin"] = "/bin/true";  // answers --version, so a workspace can be added
  next["customSkillDirectories"] = json::array({"~/skills", folder.string()});
  ASSERT_TRUE(c->result("update_app_settings", {{"settings", next}, {"base", held}}).is_object());

  // A workspace's own program and folders.
  const fs::path project = d.home.root() / "project";
  fs::create_directories(project);
  json added = c->result("add_workspace", {{"path", project.string()}});
  ASSERT_TRUE(added.is_object()) << added;
  const std::string id = added["id"];
  EXPECT_EQ(c->result("update_workspace_codex_bin", {{"id", id}, {"codex_bin", folder.string()}}),
            "error: codexBin is a folder: " + folder.string());
  const std::pair<json, std::string> workspace_cases[] = {
      {{{"gitRoot", "../plain-file"}}, "gitRoot is not a folder: ../plain-file"},
      {{{"gitRoot", plain.string()}}, "gitRoot is not a folder: " + plain.string()},
      {{{"codexHome", plain.string()}}, "codexHome is not a folder: " + plain.string()},
  };
  for (const auto& [settings, error] : workspace_cases) {
    EXPECT_EQ(c->result("update_workspace_settings", {{"id", id}, {"settings", settings}}), "error: " + error)
        << settings;
  }
  // The folder above the workspace, as a repository holding it would be.
  EXPECT_TRUE(c->result("update_workspace_settings", {{"id", id}, {"settings", {{"gitRoot", ".."}}}}).is_object());
}

}  // namespace
}  // namespace tolvex::daemon
