// The workspace commands the way the front end calls them: running programs
// in a workspace and next to an openspec folder, the setup marker, the CLI road of
// adding, removal's kind checks and opening in another program.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process_internal.h"
#include "daemon/test_server.h"
#include "event_sink/event_sink.h"
#include "support/commands.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "workspaces/commands.h"
#include "workspaces/workspace_snapshot.h"
#include "support/peers.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "workspaces/workspace_bed.h"
#include "workspaces/worktree_core.h"

namespace tolvex::workspaces {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

struct Program {
  // Gives a test a program over a temporary home with one plain workspace, w. Members are built in
  // the order they are declared, so home exists before program takes it and work is set before
  // this body makes the folder. Moving the members around would break that.
  Program() : program(home) {
    fs::create_directories(work);
    add(testbed::entry("w", work.string()));
  }
  // Changes the registry in memory and replaces an entry of the same id. The storage file is not
  // written, so a later command that saves may drop what was added here.
  void add(const types::WorkspaceEntry& e) {
    program.state->workspaces.with([&](storage::WorkspaceMap& map) { map[e.id] = e; });
  }
  // Turns the answer's text back into JSON and passes an error's text on unchanged, so tests can
  // compare it word for word.
  Result<json> call(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    if (!answer) return Err(answer.error());
    return json_of(answer->text());
  }
  testing::TempHome home;
  testing::ProgramDispatcher program;
  fs::path work = home.root() / "work";
};

TEST(WorkspaceRunCommand, ExitCodesTimeOutsAndTheOutputCap) {
  Program p;
  // Left out, the time-out goes as null, which leaves the limit to the command.
  auto run = [&](std::vector<std::string> command, json timeout = nullptr) {
    return p.call("run_workspace_command", {{"workspaceId", "w"}, {"command", command}, {"timeoutMs", timeout}});
  };
  // "-" becomes $0 and "a b" becomes $1. The blank inside it survives only if the words are passed
  // on one by one and not joined into a shell line.
  auto three = run({"sh", "-c", "printf '%s' \"$1\"; pwd; exit 3", "-", "a b"});
  ASSERT_TRUE(three) << three.error();
  // A program that ran and failed is still an answer with its exit code; errors are kept for one
  // that could not start or ran out of time.
  EXPECT_EQ((*three)["exitCode"], 3);
  EXPECT_EQ((*three)["success"], false);
  EXPECT_EQ((*three)["stdout"], "a b" + p.work.string() + "\n") << "one argument, run in the workspace";
  EXPECT_EQ(testing::json_text((*three)["command"]), R"(["sh","-c","printf '%s' \"$1\"; pwd; exit 3","-","a b"])");

  // A process ended by a signal has no exit code, and -1 stands in its place.
  auto killed = run({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_EQ((*killed)["exitCode"], -1);

  auto timed_out = run({"sleep", "30"}, 50);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Command timed out after 50ms.");

  // 9000000 bytes are more than 8 MiB, which is 8388608. The notice follows directly on what was
  // kept, so the place where it starts is the length of the kept output.
  auto big = run({"head", "-c", "9000000", "/dev/zero"});
  ASSERT_TRUE(big) << big.error();
  std::string out = (*big)["stdout"];
  EXPECT_EQ(out.find("\n[output truncated"), 8u * 1024 * 1024);

  auto missing = run({"no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to run command: ")) << missing.error();
  auto empty = run({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Command cannot be empty.");
  // This command puts the id in its message, unlike the plain "workspace not found" of the setup
  // and connect commands.
  auto unknown = p.call("run_workspace_command", {{"workspaceId", "x"}, {"command", {"true"}}, {"timeoutMs", nullptr}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Workspace not found: x");
}

TEST(WorkspaceRunCommand, SpecCommandsRunBesideTheSpecFolder) {
  Program p;
  testing::TempDir roots;
  // Four shapes of spec root follow: a folder named openspec, one that contains openspec, one that
  // holds changes and specs under another name, and one with none of these.
  fs::create_directories(roots.path() / "x" / "openspec");
  fs::create_directories(roots.path() / "project" / "openspec");
  fs::create_directories(roots.path() / "specroot" / "changes");
  fs::create_directories(roots.path() / "specroot" / "specs");
  fs::create_directories(roots.path() / "plain");
  // pwd -P prints the real folder the command runs in, and readlink prints where a link named
  // openspec leads. Without such a link it fails, and "|| true" keeps the exit code at zero.
  auto run_in = [&](json root) -> Result<std::string> {
    auto answer = TRY(p.call("run_spec_command", {{"workspaceId", "w"},
                                                  {"command", {"sh", "-c", "pwd -P; readlink openspec || true"}},
                                                  {"customSpecRoot", root},
                                                  {"timeoutMs", nullptr}}));
    return answer["stdout"].get<std::string>();
  };
  // pwd -P resolves links, so the expected paths must be resolved too, or a temporary folder
  // reached through a link would not compare equal.
  auto canon = [](const fs::path& path) { return fs::canonical(path).string(); };
  // Without a custom root the command runs in the workspace. An openspec folder sends it to the
  // parent, a folder that contains one is used as it is, and so is the plain folder. The blanks
  // around the second path are trimmed.
  EXPECT_EQ(*run_in(nullptr), canon(p.work) + "\n");
  EXPECT_EQ(*run_in((roots.path() / "x" / "openspec").string()), canon(roots.path() / "x") + "\n");
  EXPECT_EQ(*run_in(" " + (roots.path() / "project").string() + " "), canon(roots.path() / "project") + "\n");
  EXPECT_EQ(*run_in((roots.path() / "plain").string()), canon(roots.path() / "plain") + "\n");

  // specroot has the contents of an openspec folder but not the name. The command therefore runs
  // in a temporary folder whose openspec link leads to it, and prints two lines: that folder and
  // the link's target.
  auto linked = run_in((roots.path() / "specroot").string());
  ASSERT_TRUE(linked) << linked.error();
  auto lines = *linked;
  auto folder = lines.substr(0, lines.find('\n'));
  EXPECT_TRUE(fs::path(folder).filename().string().starts_with("spec-hub-")) << folder;
  EXPECT_EQ(lines.substr(lines.find('\n') + 1), canon(roots.path() / "specroot") + "\n");
  EXPECT_FALSE(fs::exists(folder)) << "the temporary folder is gone afterwards";
  // The clean-up has to remove the link and not what lies behind it.
  EXPECT_TRUE(fs::is_directory(roots.path() / "specroot" / "specs")) << "the openspec folder stays";

  // Trimming comes first: three blanks count as empty, not as a relative path.
  struct Refusal {
    std::string root, error;
  } refusals[] = {{"   ", "Custom spec root cannot be empty."},
                  {" relative/path ", "Custom spec root must be an absolute path."}};
  for (const auto& r : refusals) {
    auto refused = run_in(r.root);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.error);
  }
}

TEST(WorktreeSetupMarker, ShouldRunUntilMarkedForWorktreesOnly) {
  Program p;
  // The entries share one folder, so kind and script alone can make their answers differ.
  auto main = testbed::entry("m", p.work.string());
  main.settings.worktree_setup_script = "make setup";
  auto tree = testbed::entry("t", p.work.string());
  tree.kind = types::WorkspaceKind::Worktree;
  tree.parent_id = "m";
  tree.settings.worktree_setup_script = "make setup";
  // Copied from tree, so it is a worktree with the same parent, and its blank script is what sets
  // it apart.
  auto blank = tree;
  blank.id = "b";
  blank.settings.worktree_setup_script = "  ";
  p.add(main);
  p.add(tree);
  p.add(blank);
  auto status = [&](const std::string& id) { return testing::json_text(*p.call("worktree_setup_status", {{"workspaceId", id}})); };
  // A main workspace reports its script but is never due to run it. A blank script is answered as
  // null, so there is nothing to run either.
  EXPECT_EQ(status("m"), R"({"script":"make setup","shouldRun":false})");
  EXPECT_EQ(status("b"), R"({"script":null,"shouldRun":false})");
  EXPECT_EQ(status("t"), R"({"script":"make setup","shouldRun":true})");
  // A file at this path keeps the marker folder from being made, even for root. It is removed
  // before the next try, which then has to succeed.
  testing::write_file(p.home.data() / "worktree-setup", "a file where the folder goes");
  auto blocked = p.call("worktree_setup_mark_ran", {{"workspaceId", "t"}});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to prepare worktree marker directory: ")) << blocked.error();
  fs::remove(p.home.data() / "worktree-setup");
  ASSERT_TRUE(p.call("worktree_setup_mark_ran", {{"workspaceId", "t"}}));
  // The marker ends the need to run, while the script is still reported.
  EXPECT_EQ(status("t"), R"({"script":"make setup","shouldRun":false})");
  // The marker's path comes from the program's data folder and the workspace id, so nothing is
  // written into the worktree.
  EXPECT_TRUE(testing::read_file(worktree_core::worktree_setup_marker_path(p.home.data(), "t")).starts_with("ran_at="));
  auto refused = p.call("worktree_setup_mark_ran", {{"workspaceId", "m"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a worktree workspace.");
  auto unknown = p.call("worktree_setup_status", {{"workspaceId", "zz"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found");
}

TEST(WorkspaceAddCli, DefaultEngineAndDetectionChooseTheRoad) {
  Program p;
  auto folder = p.home.root() / "proj";
  fs::create_directories(folder);
  // Claude in capitals takes the Claude road without detection; its program
  // is not installed here.
  p.program.state->app_settings.with([&](types::AppSettings& s) {
    s.default_engine = "CLAUDE";
    s.claude_bin = (p.home.root() / "missing-claude").string();
  });
  auto refused = p.call("add_workspace", {{"path", folder.string()}});
  ASSERT_FALSE(refused);
  // The setting was in capitals, but the error names the engine in lower case.
  EXPECT_EQ(refused.error(), "CLI_NOT_FOUND:claude");

  // A fake Gemini found by detection: the first installed engine wins.
  auto bin = p.home.root() / "bin";
  fs::create_directories(bin);
  // Detection needs a program that can be run, so the script answers with a version and gets the
  // execute permission below.
  testing::write_file(bin / "gemini", "#!/bin/sh\necho 0.1.0\n");
  fs::permissions(bin / "gemini", fs::perms::owner_all);
  env::ScopedOverrides scoped;
  // The search path holds the fake folder and the system's own, which keeps out engines the person
  // has installed elsewhere. The scope object stands before the override so that it covers it.
  env::set_override("PATH", bin.string() + ":/usr/bin:/bin");
  // A name that is no engine leaves the choice to detection.
  p.program.state->app_settings.with([&](types::AppSettings& s) { s.default_engine = "anything"; });
  auto gemini = p.call("add_workspace", {{"path", folder.string()}});
  ASSERT_TRUE(gemini) << gemini.error();
  EXPECT_EQ((*gemini)["settings"]["engineType"], "gemini");
  EXPECT_EQ((*gemini)["connected"], true);
  // The slash at the end names the same folder, so the entry already there is answered and no
  // second one is made.
  auto again = p.call("add_workspace", {{"path", folder.string() + "/"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["id"], (*gemini)["id"]) << "the folder's main entry is answered";
}

TEST(WorkspaceRemoveCommands, KindChecksComeFirst) {
  Program p;
  auto tree = testbed::entry("t", p.work.string());
  tree.kind = types::WorkspaceKind::Worktree;
  tree.parent_id = "w";
  p.add(tree);
  auto wrong_main = p.call("remove_workspace", {{"id", "t"}});
  ASSERT_FALSE(wrong_main);
  EXPECT_EQ(wrong_main.error(), "Use remove_worktree for worktree agents.");
  auto wrong_tree = p.call("remove_worktree", {{"id", "w"}});
  ASSERT_FALSE(wrong_tree);
  EXPECT_EQ(wrong_tree.error(), "Not a worktree workspace.");
  // w from the fixture and t: neither refusal took an entry away.
  EXPECT_EQ(p.program.state->workspaces.get().size(), 2u);
}

TEST(WorkspaceCodexBin, AFailedSaveLeavesTheRegistryAsItWas) {
  Program p;
  // This first save has to succeed, so that memory holds a known value which a failed save could
  // lose.
  ASSERT_TRUE(p.call("update_workspace_codex_bin", {{"id", "w"}, {"codexBin", "/first/codex"}}));
  // The file's place taken by a folder: the next save fails (file modes do not stop root).
  const auto storage = p.program.state->storage_path;
  fs::remove(storage);
  // The folder is not empty, so it can neither be replaced nor removed as if it were a file.
  fs::create_directories(storage / "blocked");
  auto refused = p.call("update_workspace_codex_bin", {{"id", "w"}, {"codexBin", "/second/codex"}});
  ASSERT_FALSE(refused);
  // Memory must not run ahead of the file: the value of the failed save is dropped and the earlier
  // one stands.
  EXPECT_EQ(p.program.state->workspaces.get().at("w").codex_bin, "/first/codex");
}

// The Codex program is stored as given, but a NUL would name a shorter file
// at the next start: it is refused when stored, and the stored one stays.
TEST(WorkspaceCodexBin, ANulIsRefusedWhenStored) {
  Program p;
  ASSERT_TRUE(p.call("update_workspace_codex_bin", {{"id", "w"}, {"codexBin", "/first/codex"}}));
  const std::string file_before = testing::read_file(p.program.state->storage_path);
  // The length 11 keeps the NUL and the three letters after it. Read as a C string the path would
  // end at /bin/co.
  auto refused = p.call("update_workspace_codex_bin", {{"id", "w"}, {"codexBin", std::string("/bin/co\0dex", 11)}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Codex executable path is invalid.");
  EXPECT_EQ(p.program.state->workspaces.get().at("w").codex_bin, "/first/codex");
  // The file is compared as a whole, so a refused value must not change any other part of it
  // either.
  EXPECT_EQ(testing::read_file(p.program.state->storage_path), file_before);
}

// The page's events, as the window receives them.
class PageEvents final : public event_sink::FrontendEmitter {
 public:
  // Copies the name and parses the payload at once, because the views need not stay valid after
  // the call. It reports success in every case, so the sender sees no failure from the page.
  Status emit(std::string_view event, std::string_view payload) override {
    events_.with([&](auto& v) { v.emplace_back(std::string(event), json_of(payload)); });
    return {};
  }
  // Gives the payloads of one event in the order they came. They are copied out while the list is
  // held, so the caller keeps no reference into it.
  std::vector<json> named(std::string_view event) {
    return events_.with([&](const auto& all) {
      std::vector<json> out;
      for (const auto& [name, payload] : all)
        if (name == event) out.push_back(payload);
      return out;
    });
  }

 private:
  // Filled by the program through emit and read by the test through named, which may happen on
  // different threads.
  core::Synchronized<std::vector<std::pair<std::string, json>>> events_;
};

// workspaces.json broken while the program runs: the next change keeps the
// bad file aside, writes every workspace the program holds with the change,
// and the page hears where the bad file went.
TEST(WorkspaceListFile, MalformedWhileRunningLosesNoWorkspace) {
  testing::TempHome home;
  auto page = std::make_shared<PageEvents>();
  // The emitter has to be in the wiring before the program is built. The test keeps its own
  // pointer to the same object and reads the events from it afterwards.
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& w) { w.emitter = page; });
  // Program builds its dispatcher without a hook for the wiring, so this test makes its own and
  // needs the helper again.
  auto call = [&](const std::string& command, const json& args) -> Result<json> {
    auto answer = program.call(command, args);
    if (!answer) return Err(answer.error());
    return json_of(answer->text());
  };
  // A Gemini found by detection: adding takes the CLI road, no process.
  auto bin = home.root() / "bin";
  testing::write_file(bin / "gemini", "#!/bin/sh\necho 0.1.0\n");
  fs::permissions(bin / "gemini", fs::perms::owner_all);
  env::ScopedOverrides scoped;
  env::set_override("PATH", bin.string() + ":/usr/bin:/bin");
  // From folder name to the id the program made up when the folder was added.
  std::map<std::string, std::string> ids;
  for (std::string name : {"p1", "p2"}) {
    fs::create_directories(home.root() / name);
    auto added = call("add_workspace", {{"path", (home.root() / name).string()}});
    ASSERT_TRUE(added) << added.error();
    ids[name] = (*added)["id"];
  }
  const auto storage = program.state->storage_path;
  // Broken only after both workspaces were saved: memory still holds the two, and the file can no
  // longer be read.
  testing::write_file(storage, "[oops");

  auto changed = call("update_workspace_codex_bin", {{"id", ids["p1"]}, {"codexBin", "/opt/codex"}});
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ((*changed)["codex_bin"], "/opt/codex");

  auto on_disk = storage::read_workspace_list(storage);
  ASSERT_TRUE(on_disk) << on_disk.error();
  std::map<std::string, std::optional<std::string>> stored;
  for (const auto& e : *on_disk) stored[e.id] = e.codex_bin;
  // p2 was no part of the change and its record on disk was lost, so it can only have come from
  // memory. The change itself belongs to p1.
  EXPECT_EQ(stored, (std::map<std::string, std::optional<std::string>>{{ids["p1"], "/opt/codex"}, {ids["p2"], std::nullopt}}));
  auto listed = call("list_workspaces", json::object());
  ASSERT_TRUE(listed) << listed.error();
  std::set<std::string> listed_ids;
  for (const auto& w : *listed) listed_ids.insert(w["id"]);
  EXPECT_EQ(listed_ids, (std::set<std::string>{ids["p1"], ids["p2"]}));

  // The ending of the name after "corrupt-" is not fixed here, so the kept file is looked for by
  // its prefix, beside the original.
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(storage.parent_path()))
    if (e.path().filename().string().starts_with("workspaces.json.corrupt-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  // The bad content is kept byte for byte, so a person can still repair it by hand.
  EXPECT_EQ(testing::read_file(kept[0]), "[oops");
  auto notices = page->named("storage-file-set-aside");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], (json{{"file", storage.string()}, {"keptAs", kept[0].string()}, {"reason", "malformed"}}));

  // The next change finds a sound file: no second copy, no second notice.
  ASSERT_TRUE(call("update_workspace_codex_bin", {{"id", ids["p2"]}, {"codexBin", nullptr}}));
  EXPECT_EQ(page->named("storage-file-set-aside").size(), 1u);
}

TEST(WorkspaceOpenIn, RunsTheCommandOnTheFolderAndReportsItsExit) {
  Program p;
  p.program.state->app_settings.with([](types::AppSettings& s) {
    // A command is started only if a target offers it with the same arguments, so both commands
    // run below are entered here first.
    s.open_app_targets.push_back({.id = "t", .label = "True", .kind = "command", .command = "true"});
    s.open_app_targets.push_back({.id = "sh", .label = "Sh", .kind = "command", .command = "sh", .args = {"-c", "exit 3"}});
  });
  // With a command given the app is not looked at: "ignored" is offered nowhere, and the call
  // still succeeds.
  auto ok = p.call("open_workspace_in", {{"path", p.work.string()}, {"args", json::array()}, {"command", "true"}, {"app", "ignored"}});
  ASSERT_TRUE(ok) << ok.error();
  // Blanks and quotes around the command are taken off before it is compared with the targets, and
  // the message shows the bare name.
  auto failed =
      p.call("open_workspace_in", {{"path", p.work.string()}, {"args", {"-c", "exit 3"}}, {"command", " 'sh' "}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to open app (command `sh` returned exit code 3).");
  // A pair of quotes with nothing between them counts as no app at all.
  auto missing = p.call("open_workspace_in", {{"path", p.work.string()}, {"args", json::array()}, {"app", "\"\""}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Missing app or command");
  // A blank name has no icon, which is an answer of null and not an error.
  EXPECT_EQ(p.program.call("get_open_app_icon", {{"appName", "   "}})->text(), "null");

  // The file manager ("Finder" in the list) opens the folder through the
  // desktop's handler for folders. What xdg-open starts is the person's, as
  // an app's or a command's window is: it carries the run's kept marker, so
  // the program's end spares it.
  testing::FakeBin bin;
  auto opened = p.work / "opened.txt";
  auto marker = p.work / "marker.txt";
  // The two file paths are written into the script now, while $1 and the marker variable are read
  // when it runs. printf adds no newline, so the files can be compared as they are.
  bin.add("xdg-open", "printf '%s' \"$1\" > '" + opened.string() + "'\nprintf '%s' \"$TOLVEX_RUN_MARKER\" > '" +
                          marker.string() + "'");
  auto finder = p.call("open_workspace_in", {{"path", p.work.string()}, {"args", json::array()}, {"app", "finder"}});
  ASSERT_TRUE(finder) << finder.error();
  EXPECT_EQ(testing::read_file(opened), p.work.string());
  const std::string carried = testing::read_file(marker);
  // The program runs inside the test's own process, so getpid gives the id the marker was made
  // with.
  EXPECT_TRUE(process::detail::is_kept_marker(carried, process::detail::run_marker_prefix(::getpid()),
                                              process::detail::kept_token()))
      << carried;
}

// Only a target the settings (or the built-in list) offer is started, with its
// own args and an absolute folder; anything else starts nothing.
TEST(WorkspaceOpenIn, StartsOnlyTheOfferedTargets) {
  Program p;
  // touch gets this path as the folder to open and creates it. The file's presence therefore shows
  // that a command ran, and its absence that none did.
  fs::path marker = p.home.root() / "ran";
  p.program.state->app_settings.with([&](types::AppSettings& s) {
    s.open_app_targets.push_back({.id = "t", .label = "Touch", .kind = "command", .command = "touch"});
    // An app target goes by its app name: "My Editor" is found and its label "Editor" is not. A
    // target without an app name, such as "Labelled", goes by its label.
    s.open_app_targets.push_back({.id = "e", .label = "Editor", .kind = "app", .app_name = "My Editor", .args = {"-n"}});
    s.open_app_targets.push_back({.id = "l", .label = "Labelled", .kind = "other"});
    s.open_app_targets.push_back({.id = "f", .label = "Files", .kind = "finder"});
  });
  const std::string not_offered = "it is not one of the open-app targets in the settings";
  // This error comes after the target was accepted, when no such application is found. It shows
  // that an app is offered without having to start one.
  const std::string no_entry = "no application entry named";
  struct Case {
    // command and app may be null, which here means that the key is left out of the call.
    json args;
    json command;
    json app;
    std::string path;
    std::string error_part;  // empty: it ran
  };
  const std::string folder = marker.string();
  // The arguments must be the target's own: touch takes none and "My Editor" needs -n. "Touch" is
  // the label, not the command. "ran" and "--help" are refused as relative; the second could
  // otherwise be read as an option. "Files" is refused although a target bears that label, because
  // its kind is finder.
  const Case cases[] = {
      {json::array(), "touch", nullptr, folder, ""},
      {json::array(), " \"touch\" ", "ignored", folder, ""},
      {json::array({"-c", "touch " + folder}), "/bin/sh", nullptr, folder, not_offered},
      {json::array({"-c"}), "touch", nullptr, folder, not_offered},
      {json::array(), "Touch", nullptr, folder, not_offered},
      {json::array(), "touch", nullptr, "ran", "the folder must be an absolute path"},
      {json::array(), "touch", nullptr, "--help", "the folder must be an absolute path"},
      {json::array({"-n"}), nullptr, "My Editor", folder, no_entry},
      {json::array(), nullptr, "My Editor", folder, not_offered},
      {json::array(), nullptr, "Editor", folder, not_offered},
      {json::array(), nullptr, "Labelled", folder, no_entry},
      {json::array(), nullptr, "Files", folder, not_offered},
      {json::array(), nullptr, "Visual Studio Code", folder, no_entry},
      {json::array(), nullptr, "xterm", folder, not_offered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::json_text(c.args) + " " + testing::json_text(c.command) + " " + testing::json_text(c.app) +
                 " " + c.path);
    std::error_code ec;
    // A file left by an earlier case would make this one look as if it had run. That there may be
    // none is no failure.
    fs::remove(marker, ec);
    json args = {{"path", c.path}, {"args", c.args}};
    if (!c.command.is_null()) args["command"] = c.command;
    if (!c.app.is_null()) args["app"] = c.app;
    auto answer = p.call("open_workspace_in", args);
    if (c.error_part.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(fs::exists(marker));
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
    EXPECT_FALSE(fs::exists(marker));
  }
}


TEST(WorkspaceRemoteMode, ForwardsRawValuesToALoopbackDaemon) {
  // The server's handlers write here while the test waits for answers. It is declared before the
  // server, so it is still there when the last handler ends.
  core::Synchronized<std::vector<std::pair<std::string, std::string>>> seen;
  const std::string info =
      R"({"id":"n","name":"tovarine","path":"/n","connected":true,"codex_bin":null,"kind":"main","settings":{"sidebarCollapsed":false}})";
  daemon::testing::TestServer server([&](daemon::MethodBindings& m) {
    // Each handler takes its own copy of the name, as the loop variable is gone by the time a call
    // arrives. The list and the sample entry are held by reference.
    for (auto method : {"add_workspace", "update_workspace_codex_bin", "update_workspace_settings", "rename_worktree",
                        "remove_workspace", "list_workspaces"})
      ASSERT_TRUE(m.bind(method, [&, method](const daemon::MethodCall& call) -> Result<json> {
        seen.with([&](auto& v) { v.emplace_back(method, testing::json_text(call.params)); });
        if (std::string_view(method) == "list_workspaces") return json_of("[" + info + "]");
        // One method fails on purpose, to show how the daemon's error comes back.
        if (std::string_view(method) == "remove_workspace") return Err("busy on the daemon");
        return json_of(info);
      }));
  });
  Program p;
  // From here on the commands go to the server above instead of the local registry. The token has
  // to be the one the server expects.
  p.program.state->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = "127.0.0.1:" + std::to_string(server.port());
    s.remote_backend_token = daemon::testing::kTestToken;
  });
  auto added = p.call("add_workspace", {{"path", " /p "}, {"codexBin", nullptr}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["name"], "tovarine") << "the daemon's answer as it is";
  ASSERT_TRUE(p.call("update_workspace_codex_bin", {{"id", "n"}, {"codexBin", "/bin/codex"}}));
  ASSERT_TRUE(p.call("update_workspace_settings", {{"id", "n"}, {"settings", {{"codexArgs", "  raw "}}}}));
  ASSERT_TRUE(p.call("rename_worktree", {{"id", " n "}, {"branch", " b "}}));
  auto removed = p.call("remove_workspace", {{"id", "n"}});
  ASSERT_FALSE(removed);
  // The daemon's words arrive as they were sent, with nothing put in front.
  EXPECT_EQ(removed.error(), "busy on the daemon");
  auto list = p.call("list_workspaces", json::object());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)[0]["name"], "tovarine") << "names are not recomputed";
  auto calls = seen.get();
  // The calls arrive in the order they were made: add, Codex program, settings, rename, remove,
  // list. The size is asserted first because the checks below index into the list.
  ASSERT_EQ(calls.size(), 6u);
  // Names change on the way: codexBin goes out as codex_bin. The keys stand in alphabetical order
  // because the JSON library sorts them. The path of an added workspace is trimmed before it is
  // sent.
  EXPECT_EQ(calls[0].second, R"({"codex_bin":null,"path":"/p"})");
  EXPECT_EQ(calls[1].second, R"({"codex_bin":"/bin/codex","id":"n"})");
  EXPECT_EQ(calls[2].second.find(R"("codexArgs":"  raw ")") != std::string::npos, true) << calls[2].second;
  // Unlike the path above, the id and the branch keep their blanks.
  EXPECT_EQ(calls[3].second, R"({"branch":" b ","id":" n "})");
  EXPECT_EQ(calls[5].second, "{}");
  // The one entry is the fixture's w; n exists only on the daemon.
  EXPECT_EQ(p.program.state->workspaces.get().size(), 1u) << "nothing changes locally";
}


// The commands over a registry, with the terminal and engine clean-ups
// recorded in the order they run.
struct RecordedRemoval {
  // Builds the commands without the rest of the program: a registry over fresh state, hooks that
  // write to one log, and a dispatcher that holds the commands. The hooks keep a pointer to this
  // object, so it must stay where it was made.
  explicit RecordedRemoval(bool remote) {
    state = state::AppState::load(home.data());
    WorkspaceCommandDeps deps{.registry = testbed::registry_over(state, {})};
    // Makes m a main workspace with the worktrees c1 and c2. EXPECT is used because a gtest ASSERT
    // does not compile in a constructor.
    EXPECT_TRUE(commit_workspace_changes(*deps.registry, {testbed::entry("m", home.root().string()), child("c1"), child("c2")}, {}));
    if (remote) {
      deps.remote.active = [] { return true; };
      // The forwarded call writes to the same log as the local hooks, so its place among them can
      // be checked.
      deps.remote.call = [this](std::string_view method, const json& params) -> Result<json> {
        log.push_back(std::string(method) + " " + params["id"].get<std::string>());
        return json(nullptr);
      };
    }
    deps.begin_terminal_removal = [this]() -> Result<std::shared_ptr<void>> {
      log.push_back("lock");
      // A shared pointer runs its deleter even when it holds null. "unlock" is therefore written
      // when the last holder lets go of the gate, not when this hook returns.
      return std::shared_ptr<void>(nullptr, [this](void*) { log.push_back("unlock"); });
    };
    deps.cleanup_terminal_sessions = [this](const std::string& id) -> Status {
      log.push_back("terminals " + id);
      return {};
    };
    deps.cleanup_engine_sessions = [this](const std::string& id) { log.push_back("engines " + id); };
    command_registry::Binder binder;
    // deps is handed over here, so the hooks have to be set before this line.
    EXPECT_TRUE(register_workspaces(binder, std::move(deps)));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }
  // The parent id ties the entry to m, which is how removing m finds it.
  types::WorkspaceEntry child(const std::string& id) {
    auto e = testbed::entry(id, (home.root() / id).string());
    e.kind = types::WorkspaceKind::Worktree;
    e.parent_id = "m";
    return e;
  }
  command_registry::CommandAnswer call(const std::string& command, const std::string& id) {
    return testing::call_command(*dispatcher, command, {{"id", id}});
  }
  testing::TempHome home;
  std::shared_ptr<state::AppState> state;
  std::vector<std::string> log;
  // Declared last and so destroyed first, while the log its hooks write to still exists.
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
};

TEST(WorkspaceRemoveCommands, CloseTerminalsThenSessionsAndNothingForTheWrongKind) {
  RecordedRemoval local(false);
  ASSERT_FALSE(local.call("remove_workspace", "c1"));
  ASSERT_FALSE(local.call("remove_worktree", "m"));
  EXPECT_TRUE(local.log.empty()) << "the kind is checked before anything is closed";

  ASSERT_TRUE(local.call("remove_worktree", "c1"));
  // Terminals close again once the entry is gone, still under the gate.
  std::vector<std::string> worktree{"lock", "terminals c1", "engines c1", "terminals c1", "unlock"};
  EXPECT_EQ(local.log, worktree);
  local.log.clear();
  auto removed = local.call("remove_workspace", "m");
  ASSERT_TRUE(removed) << removed.error();
  // c1 is gone by now, so m takes only c2 along. The terminals of both close before the first
  // engine session ends, and once more after the entries are removed.
  std::vector<std::string> main{"lock",      "terminals m",  "terminals c2", "engines m",
                                "engines c2", "terminals m", "terminals c2", "unlock"};
  EXPECT_EQ(local.log, main);
  // The main workspace took its remaining worktree with it; no child stays behind without a
  // parent.
  EXPECT_TRUE(local.state->workspaces.get().empty());

  // Remote: the local terminals close, the daemon does the rest.
  RecordedRemoval remote(true);
  ASSERT_TRUE(remote.call("remove_workspace", "m"));
  // The worktrees' terminals close before the request goes out. No engine clean-up runs here, and
  // the terminals are closed only once.
  std::vector<std::string> forwarded{"lock", "terminals m", "terminals c1", "terminals c2", "remove_workspace m", "unlock"};
  auto sorted = remote.log;
  // The order of the two worktrees is not fixed, so places 2 and 3 are sorted. The other places
  // must match as they were logged.
  std::sort(sorted.begin() + 2, sorted.begin() + 4);
  EXPECT_EQ(sorted, forwarded);
  // m, c1 and c2 stay in the local registry, since the removal took place on the daemon.
  EXPECT_EQ(remote.state->workspaces.get().size(), 3u);
}


TEST(WorkspaceCloneCommand, AsksForARepositoryFirstAndTakesBackOnlyTheFoldersItMade) {
  Program p;
  auto fresh = p.home.root() / "fresh";
  // The copy is named c in every call, so its place is the folder c below copies.
  auto clone = [&](const std::string& source, const fs::path& copies) {
    return p.call("add_clone", {{"sourceWorkspaceId", source}, {"copyName", "c"}, {"copiesFolder", copies.string()}});
  };
  // "w" is a plain folder.
  auto plain = clone("w", fresh / "copies");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "Source workspace is not a git repository.");
  // Not even the outer folder was made, so the source is checked before anything is created.
  EXPECT_FALSE(fs::exists(fresh));

  // A repository whose branch names a missing commit: git starts the clone, then fails.
  testing::GitRepo repo;
  // Because the source passes as a repository, the failure comes only after the copies folder was
  // made, which is the state the clean-up has to undo.
  testing::write_file(repo.path() / ".git/refs/heads/main", std::string(40, '1') + "\n");
  p.add(testbed::entry("r", repo.path().string()));
  auto made = p.home.root() / "made";
  auto failed = clone("r", made / "copies");
  ASSERT_FALSE(failed);
  // git's own message has to reach the caller, not just the fact that the clone failed.
  EXPECT_NE(failed.error().find("fatal:"), std::string::npos) << failed.error();
  EXPECT_FALSE(fs::exists(made)) << "every folder the call made is gone";

  auto kept = p.home.root() / "kept";
  fs::create_directories(kept);
  // This time the copies folder was there before the call, so it has to stay. That it is empty
  // shows that the unfinished copy was removed.
  ASSERT_FALSE(clone("r", kept));
  EXPECT_TRUE(fs::is_directory(kept));
  EXPECT_TRUE(fs::is_empty(kept));
}

// Copies kept in a checkout: its top folder (a monorepo's, a home folder kept
// as a repository) or a folder inside it. The clone is a repository of its
// own there, and the checkout around it keeps its branch and index.
TEST(WorkspaceCloneCommand, ACopiesFolderInACheckoutTakesTheClone) {
  Program p;
  testing::GitRepo source;
  source.write("README.md", "source\n");
  source.commit_all("source");
  auto entry = testbed::entry("s", source.path().string());
  entry.settings.engine_type = "claude";  // no Codex session to start
  testing::GitRepo around;
  around.write("kept.txt", "kept\n");
  const auto head = around.commit_all("around");
  // The first round clones next to kept.txt. The second names a folder that does not exist yet, so
  // the call must make it inside the checkout.
  for (const auto& copies : {around.path(), around.path() / "clones"}) {
    SCOPED_TRACE(copies.string());
    p.add(entry);  // held in memory only, so gone after a clone's save
    auto answer = p.call("add_clone", {{"sourceWorkspaceId", "s"}, {"copyName", "c"}, {"copiesFolder", copies.string()}});
    ASSERT_TRUE(answer) << answer.error();
    const fs::path clone = copies / "c";
    EXPECT_EQ(fs::path((*answer)["path"].get<std::string>()), clone);
    EXPECT_EQ(testing::read_file(clone / "README.md"), "source\n");
    // git climbs to the nearest repository. Were the copy none of its own, this would name the
    // checkout around it.
    EXPECT_EQ(around.must_git({"-C", clone.string(), "rev-parse", "--show-toplevel"}), clone.string());
    EXPECT_EQ(around.must_git({"rev-parse", "HEAD"}), head);
    // The copy may show up as untracked, so only what is staged is compared, and that has to be
    // nothing.
    EXPECT_EQ(around.must_git({"diff", "--cached", "--name-only"}), "");
  }
}

// git's clone opens the user's own config files as every git run does: one
// that is a pipe or a link to a device is refused before git starts, which
// would wait on it until the clone's time-out, and nothing is made.
TEST(WorkspaceCloneCommand, TheUsersGitConfigAsAPipeOrADeviceIsRefusedBeforeTheCloneStarts) {
  // Reading either file would not end by itself: a pipe waits for a writer, and /dev/zero has no
  // end.
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a link to /dev/zero");
    Program p;
    testing::GitRepo source;
    source.write("README.md", "source\n");
    source.commit_all("source");
    auto entry = testbed::entry("s", source.path().string());
    entry.settings.engine_type = "claude";
    p.add(entry);
    const fs::path config = p.home.home() / ".gitconfig";
    fs::create_directories(config.parent_path());
    if (pipe) {
      // No one opens the other end, so a plain open for reading would block here.
      ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", config);
    }
    const fs::path copies = p.home.root() / "copies";
    auto answer = p.call("add_clone", {{"sourceWorkspaceId", "s"}, {"copyName", "c"}, {"copiesFolder", copies.string()}});
    ASSERT_FALSE(answer);
    // The path is compared up to the bracket, since the kind named after it need not be the same
    // in both rounds.
    EXPECT_NE(answer.error().find(config.string() + " is not a regular file ("), std::string::npos) << answer.error();
    // The refusal comes before the copies folder is created, so there is nothing to take back.
    EXPECT_FALSE(fs::exists(copies));
    fs::remove(config);
  }
}

TEST(WorkspaceConnectCommand, OnlyCodexWorkspacesAreConnected) {
  Program p;
  auto claude = testbed::entry("k", p.work.string());
  claude.settings.engine_type = "claude";
  p.add(claude);
  auto answer = p.call("connect_workspace", {{"id", "k"}, {"recoverySource", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  // For another engine the call succeeds with null and starts nothing, so a page can ask it for
  // any workspace without treating this as a failure.
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(p.program.state->sessions.get().empty());
  // recoverySource may also be left out; the error is about the id alone.
  auto unknown = p.call("connect_workspace", {{"id", "zz"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found");
  // No engine type counts as Codex: a start is tried, and its failure answered.
  p.program.state->app_settings.with(
      [&](types::AppSettings& s) { s.codex_bin = (p.home.root() / "no-codex-here").string(); });
  // The Codex program set above does not exist, so the start fails at once. w has no engine type
  // and still gets this far, unlike k.
  auto failed = p.call("connect_workspace", {{"id", "w"}, {"recoverySource", "explicit-connect"}});
  EXPECT_FALSE(failed);
  // A start that failed must not leave a session behind that later calls would take for a live
  // one.
  EXPECT_TRUE(p.program.state->sessions.get().empty());
}

}  // namespace
}  // namespace tolvex::workspaces
