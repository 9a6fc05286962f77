// The registry's names, listing, folder commands and the pure rules of
// worktrees, settings, open targets and clones.

#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "vendors/program_dispatcher.h"
#include "workspaces/open_apps.h"
#include "workspaces/settings.h"
#include "workspaces/workspace_snapshot.h"
#include "workspaces/worktree.h"
#include "workspaces/worktree_core.h"
#include "workspaces/workspace_bed.h"

namespace tolvex::workspaces {
namespace {

namespace fs = std::filesystem;
using testing::json_of;
using testing::json_text;

// Case does not matter, and either the name or the last folder of the path can give "tolvex": `x`
// at `/u/me/Tolvex/` becomes "tolvex". The whole word has to match, so `tolvex2` keeps its name.
TEST(WorkspaceNames, DisplayNamesAndNamesFromFolders) {
  struct Case {
    std::string name, path, display;
  } display_cases[] = {
      {"anything", "/u/me/ToVaRiNe", "tolvex"}, {"TOLVEX", "/u/me/x", "tolvex"}, {"tolvex2", "/u/me/x", "tolvex2"},
      {"Tovarine", "/u/me/x", "tolvex"},        {"x", "/u/me/Tolvex/", "tolvex"}, {"Mixed", "/u/me/x", "Mixed"},
  };
  for (const auto& c : display_cases)
    EXPECT_EQ(normalize_workspace_display_name(c.name, c.path), c.display) << c.name << " " << c.path;
  // The name is the last folder, with a trailing slash ignored. A path with no usable last part
  // falls back to "Workspace": the root, one that ends in `..`, and one whose last part is not
  // valid UTF-8, such as the bytes ff fe.
  struct FromPath {
    std::string path, name;
  } path_cases[] = {{"/Users/me/project/", "project"}, {"/", "Workspace"}, {"/a/b/..", "Workspace"},
                    {"relative/dir", "dir"},           {"/a/\xff\xfe", "Workspace"}};
  for (const auto& c : path_cases) EXPECT_EQ(workspace_name_from_path(c.path), c.name) << c.path;
}

// No session is put into the state, so any entry shown as connected owes that to its engine type
// alone. The registry gets an empty spawn hook, which is enough because listing starts nothing.
TEST(WorkspaceListing, SortsByOrderNameAndIdAndConnectsCodexOnlyWithASession) {
  testing::TempHome home;
  auto state = state::AppState::load(home.data());
  auto registry = testbed::registry_over(state, {});
  auto a = testbed::entry("b-id", "/w/a", "same");
  auto b = testbed::entry("a-id", "/w/b", "same");
  auto ordered = testbed::entry("z-id", "/w/z", "zzz");
  ordered.settings.sort_order = 0;
  auto upper = testbed::entry("u-id", "/w/u", "Upper");
  auto codex = testbed::entry("c-id", "/w/c", "codex");
  codex.settings.engine_type = "Codex";
  auto claude = testbed::entry("k-id", "/w/k", "claude");
  claude.settings.engine_type = "claude";
  // The map is filled after the registry was built over the same state, and the listing still sees
  // the entries.
  state->workspaces.with([&](storage::WorkspaceMap& map) {
    for (const auto& e : {a, b, ordered, upper, codex, claude}) map[e.id] = e;
  });
  auto list = list_workspaces_core(*registry);
  std::vector<std::string> ids;
  for (const auto& info : list) ids.push_back(info.id);
  // An entry with a sort order comes before those without one, which puts "zzz" first. Then names
  // compare by byte, so "Upper" precedes "claude" because capitals sort before small letters. The
  // two entries named "same" fall back to their ids, a-id before b-id, although b-id was made
  // first.
  EXPECT_EQ(ids, (std::vector<std::string>{"z-id", "u-id", "k-id", "c-id", "a-id", "b-id"}));
  // An id that is not in the list gives true, so the two EXPECT_FALSE checks fail on a missing row
  // instead of passing by accident. For k-id the comparison of ids above covers that case.
  auto connected = [&](const std::string& id) {
    for (const auto& info : list)
      if (info.id == id) return info.connected;
    return true;
  };
  EXPECT_FALSE(connected("c-id")) << "Codex spelled with a capital, no session";
  EXPECT_FALSE(connected("a-id")) << "no engine type counts as Codex";
  EXPECT_TRUE(connected("k-id"));
}

// The folder check follows symlinks, so a link to a folder counts as a folder, while a path that
// does not exist answers false rather than an error.
TEST(WorkspaceCommands, FolderChecksAndCreation) {
  testing::TempHome home;
  testing::ProgramDispatcher program(home);
  auto dir = home.root() / "dir";
  fs::create_directories(dir);
  fs::create_directory_symlink(dir, home.root() / "link");
  EXPECT_EQ(program.call("is_workspace_path_dir", {{"path", (home.root() / "link").string()}})->text(), "true");
  EXPECT_EQ(program.call("is_workspace_path_dir", {{"path", (home.root() / "none").string()}})->text(), "false");

  auto deep = dir / "two" / "three";
  // The first round has to create both missing levels, `two` and `three`; the second finds them in
  // place. Both must answer null, so the command can be repeated without harm to the caller.
  for (int round = 0; round < 2; ++round) {
    auto answer = program.call("ensure_workspace_path_dir", {{"path", deep.string()}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->text(), "null");
  }
  EXPECT_TRUE(fs::is_directory(deep));
  testing::write_file(dir / "file", "x");
  auto refused = program.call("ensure_workspace_path_dir", {{"path", (dir / "file").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Workspace path exists but is not a folder.");
}

// Every entry below a folder, to tell that a refused call made nothing.
std::set<fs::path> entries_below(const fs::path& folder, bool recursive) {
  // The set holds paths without contents or times, so comparing two of them shows entries made or
  // removed but not a file that was rewritten.
  std::set<fs::path> out;
  if (recursive)
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path());
  else
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path());
  return out;
}

// Paths are refused before anything touches the disk. The test proves it by listing the home and
// the working folder before and after the calls, besides checking the error texts.
TEST(WorkspaceCommands, FolderCommandsTakeOnlyAbsolutePathsWithoutNul) {
  testing::TempHome home;
  testing::ProgramDispatcher program(home);
  const fs::path cwd = fs::current_path();
  // This climbs two levels above the working folder. The listing of the working folder cannot show
  // a folder made up there, so the test looks for it separately at the end.
  const std::string escape = "../../tolvex-path-escape";
  struct Case {
    std::string path;
    const char* error;
    const char* clone_error = nullptr;  // when add_clone words it otherwise
  };
  // The strings with a NUL carry an explicit length, since a plain literal would end at the NUL
  // and test another path. Cut there, the second would be the absolute path `made` under the home,
  // which could be created and would then show up in the listing. The one starting with dashes
  // would look like an option on a command line, but as a relative path it is refused already.
  const Case cases[] = {
      {std::string("a\0b", 3), "Workspace path is invalid."},
      {(home.root() / "made").string() + std::string("\0/x", 3), "Workspace path is invalid."},
      {"   ", "Workspace path cannot be empty.", "Copies folder is required."},
      {"rel", "Workspace path must be absolute."},
      {"--upload-pack=x", "Workspace path must be absolute."},
      {escape + "/x", "Workspace path must be absolute."},
  };
  // Both listings are taken after the dispatcher is built, so that whatever its start writes into
  // the home is not mistaken for the work of a refused call.
  auto home_before = entries_below(home.root(), true);
  auto cwd_before = entries_below(cwd, false);
  for (const auto& c : cases) {
    auto ensured = program.call("ensure_workspace_path_dir", {{"path", c.path}});
    ASSERT_FALSE(ensured) << c.path;
    EXPECT_EQ(ensured.error(), c.error) << c.path;
    // The copies folder is refused before the source is even looked up.
    auto cloned = program.call("add_clone", {{"sourceWorkspaceId", "none"}, {"copyName", "c"}, {"copiesFolder", c.path}});
    ASSERT_FALSE(cloned) << c.path;
    EXPECT_EQ(cloned.error(), c.clone_error ? c.clone_error : c.error) << c.path;
  }
  EXPECT_EQ(entries_below(home.root(), true), home_before);
  EXPECT_EQ(entries_below(cwd, false), cwd_before);
  EXPECT_FALSE(fs::exists(cwd / escape));

  // Cut at the NUL this would be the home folder itself.
  auto nul_home = home.root().string() + std::string("\0x", 2);
  EXPECT_EQ(program.call("is_workspace_path_dir", {{"path", nul_home}})->text(), "false");
  // Adding goes by the same folder check as above: a path with a NUL is no folder, so the answer
  // is the ordinary "must be a folder" error and the home is not registered.
  auto added = program.call("add_workspace", {{"path", nul_home}, {"codexBin", nullptr}});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Workspace path must be a folder.");
}

TEST(WorkspaceCommands, RemoteModeForwardsTheDaemonsKeysAndAnswers) {
  testing::TempHome home;
  // Declared before the dispatcher, because the remote hook writes into it by reference and must
  // not outlive it.
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    // Stands in for the daemon. It records each request before answering, so the test can check
    // both what was sent and how many requests went out. Its error for `run_workspace_command`
    // differs from the text expected below, which tells a refusal made by the program from one
    // passed on.
    wiring.remote.call = [&](std::string_view method, const nlohmann::json& params) -> Result<nlohmann::json> {
      calls.emplace_back(std::string(method), params);
      if (method == "list_workspaces")
        return json_of(R"([{"id":"b","name":"Zed","path":"/b","connected":false,"codex_bin":null,"kind":"main","settings":{"sidebarCollapsed":false}},)"
                       R"({"id":"a","name":"tovarine","path":"/a","connected":true,"codex_bin":null,"kind":"main","settings":{"sidebarCollapsed":false}}])");
      if (method == "run_workspace_command") return Err("not forwarded");
      return json_of(R"({"id":"n","name":"n","path":"/n","connected":true,"codex_bin":null,"kind":"main","settings":{"sidebarCollapsed":false}})");
    };
  });
  auto list = program.call("list_workspaces");
  ASSERT_TRUE(list) << list.error();
  auto parsed = json_of(list->text());
  EXPECT_EQ(parsed[0]["id"], "b") << "the daemon's order";
  // The local display rule would turn this name into "tolvex"; in remote mode the answer is handed
  // on as it came.
  EXPECT_EQ(parsed[1]["name"], "tovarine") << "the daemon's names";

  ASSERT_TRUE(program.call("add_workspace", {{"path", " /p "}, {"codexBin", nullptr}}));
  ASSERT_TRUE(program.call("update_workspace_codex_bin", {{"id", "n"}, {"codexBin", " /bin/codex "}}));
  ASSERT_TRUE(program.call("update_workspace_settings",
                           {{"id", "n"}, {"settings", {{"sidebarCollapsed", true}, {"codexArgs", "  raw "}}}}));
  auto refused = program.call("run_workspace_command", {{"workspaceId", "n"}, {"command", {"true"}}, {"timeoutMs", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "run_workspace_command is not supported in remote mode yet.");
  // Four requests for five commands: the refused `run_workspace_command` did not reach the daemon.
  // The ASSERT also guards the indexing into `calls` below.
  ASSERT_EQ(calls.size(), 4u);
  // The page's `codexBin` goes out as `codex_bin`, the path loses its outer spaces, and a null
  // binary is sent as null rather than left out.
  EXPECT_EQ(json_text(calls[1].second), R"({"codex_bin":null,"path":"/p"})");
  EXPECT_EQ(json_text(calls[2].second), R"({"codex_bin":"/bin/codex","id":"n"})");
  EXPECT_EQ(calls[3].second["settings"]["codexArgs"], "  raw ") << "settings go unchanged";
}

TEST(WorktreeNames, SanitizedFoldersAndFreeCandidates) {
  // A character outside the kept set becomes a dash, and dashes at the ends are dropped. In "été"
  // both accented letters vanish this way and "t" remains; "///" leaves nothing, so the fallback
  // passed as second argument is used.
  struct Case {
    std::string name, folder;
  } cases[] = {{"feature/x", "feature-x"}, {"--a b--", "a-b"},      {"", "worktree"},
               {"v1.2_x", "v1.2_x"},       {"\xc3\xa9t\xc3\xa9", "t"}, {"///", "worktree"}};
  for (const auto& c : cases) EXPECT_EQ(worktree_core::sanitize_name(c.name, "worktree"), c.folder) << c.name;

  testing::TempDir base;
  fs::create_directories(base.path() / "n");
  fs::create_directories(base.path() / "n-2");
  // `n` and `n-2` exist, and the numbering starts at 2, so the first free name is `n-3`.
  EXPECT_EQ(worktree_core::unique_worktree_path_best_effort(base.path(), "n"), base.path() / "n-3");
  fs::create_directory_symlink(base.path() / "missing", base.path() / "broken");
  auto renamed = worktree_core::unique_worktree_path_for_rename(base.path(), "broken", base.path() / "x");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, base.path() / "broken") << "a broken link does not count as taken";
  // The third argument is the folder the worktree has now. Without that exception a rename that
  // leads to the same folder name would move it to a numbered one.
  auto current = worktree_core::unique_worktree_path_for_rename(base.path(), "n", base.path() / "n");
  EXPECT_EQ(*current, base.path() / "n") << "its own folder is free";
  // With `n` and `n-2` already there, this takes all candidates up to `n-999`. The two functions
  // then part ways: the best-effort one returns the plain name although it is taken, and the one
  // for renames gives an error.
  for (int i = 3; i <= 999; ++i) fs::create_directories(base.path() / ("n-" + std::to_string(i)));
  EXPECT_EQ(worktree_core::unique_worktree_path_best_effort(base.path(), "n"), base.path() / "n");
  EXPECT_FALSE(worktree_core::unique_worktree_path_for_rename(base.path(), "n", base.path() / "x"));
}

// Single quotes stop a shell from expanding anything inside them. A single quote in the text has
// to close the quoting, add an escaped quote and open it again, which turns `it's` into
// `'it'\''s'`.
TEST(WorktreeNames, RetryCommandQuotesWhatAShellWouldExpand) {
  EXPECT_EQ(worktree_core::shell_quote("$HOME"), "'$HOME'");
  EXPECT_EQ(worktree_core::shell_quote("a;b"), "'a;b'");
  EXPECT_EQ(worktree_core::shell_quote("it's"), "'it'\\''s'");
}

// The thread count is held between 1 and 200: 0 becomes 1, 500 becomes 200, and an unset count
// stays unset instead of getting a default.
TEST(WorkspaceSettingsRules, NormalisationClampsCountsAndDropsBlankScripts) {
  struct Case {
    std::optional<std::uint32_t> in, out;
  } cases[] = {{0, 1}, {500, 200}, {199, 199}, {200, 200}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    types::WorkspaceSettings s;
    s.visible_thread_root_count = c.in;
    EXPECT_EQ(settings::normalize_workspace_settings(s).visible_thread_root_count, c.out);
  }
  types::WorkspaceSettings blank;
  blank.worktree_setup_script = " \t ";
  EXPECT_FALSE(settings::normalize_workspace_settings(blank).worktree_setup_script);
  // A script with something in it keeps its outer spaces; trimming serves just to decide whether
  // it is blank.
  blank.worktree_setup_script = "  run  ";
  EXPECT_EQ(settings::normalize_workspace_settings(blank).worktree_setup_script, "  run  ");
}

TEST(OpenTargets, CleaningAndDesktopEntryCommandLines) {
  // Spaces are trimmed, then one pair of matching quotes, then the spaces inside them. If nothing
  // is left the value counts as unset, and quotes that do not match are kept as part of the value.
  EXPECT_EQ(open_apps::normalize_open_target_value(std::string("  \" Code \" ")), "Code");
  EXPECT_EQ(open_apps::normalize_open_target_value(std::string("''")), std::nullopt);
  EXPECT_EQ(open_apps::normalize_open_target_value(std::string("'a\"")), "'a\"");
  EXPECT_EQ(open_apps::normalize_open_target_value(std::nullopt), std::nullopt);
  EXPECT_EQ(open_apps::normalize_new_window_path(std::string("   ")), std::nullopt);

  // Field codes of an Exec line: `%U` and `%f` become the path, also inside a longer argument,
  // `%i` is dropped and `%%` is a plain percent sign. The quoted "a b" stays one argument, and the
  // extra arguments come last.
  auto argv = open_apps::desktop_entry_argv(R"(/usr/bin/ed --new "a b" %U %i 100%% --file=%f)", "/w", {"-x"});
  EXPECT_EQ(argv, (std::vector<std::string>{"/usr/bin/ed", "--new", "a b", "/w", "100%", "--file=/w", "-x"}));
  // A line without a field code for files would open the program with no folder, so the path is
  // added at the end.
  EXPECT_EQ(open_apps::desktop_entry_argv("plain %i", "/w", {}), (std::vector<std::string>{"plain", "/w"}));

  testing::TempHome home;
  home.write("data/applications/org.example.Editor.desktop",
             "[Desktop Entry]\nName=Fancy Editor\nExec=fancy %F\nIcon=fancy\n[Desktop Action new]\nName=Other\n");
  env::ScopedOverrides scoped;
  env::set_override("XDG_DATA_HOME", home.data().string());
  // Points at a folder that does not exist, so applications installed on the machine cannot answer
  // the lookups.
  env::set_override("XDG_DATA_DIRS", (home.root() / "none").string());
  // An entry is found by its Name, by its file name, or by the file name with its suffix, in any
  // case.
  for (auto name : {"fancy editor", "ORG.EXAMPLE.EDITOR", "org.example.editor.desktop"}) {
    auto found = open_apps::find_desktop_entry(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->exec, "fancy %F");
  }
  // "Other" is the Name of an action group; names are taken from the `[Desktop Entry]` group.
  EXPECT_FALSE(open_apps::find_desktop_entry("Other"));
  EXPECT_EQ(open_apps::get_open_app_icon_inner("Fancy Editor"), std::nullopt) << "no icon file";
  home.write("data/icons/hicolor/48x48/apps/fancy.png", "PNG");
  // UE5H is base64 for the three bytes "PNG", so the file is passed on without being checked as an
  // image. The same lookup found nothing a moment ago, which shows that a miss is not remembered.
  EXPECT_EQ(open_apps::get_open_app_icon_inner("Fancy Editor"), "data:image/png;base64,UE5H");
}

// A local path is resolved against the repository: `../origin.git` seen from `/w/src` is
// `/w/origin.git`. A colon before the first slash marks a remote host, as in `git@host:x.git`, but
// in `./sub:dir/x` the slash comes first, so it is a path.
TEST(CloneRemotes, RelativeLocalUrlsBecomeAbsolute) {
  struct Case {
    std::string url, absolute;
  } cases[] = {{"../origin.git", "/w/origin.git"},
               {"https://host/x.git", "https://host/x.git"},
               {"git@host:x.git", "git@host:x.git"},
               {"/abs/x.git", "/abs/x.git"},
               {"./sub:dir/x", "/w/src/sub:dir/x"}};
  for (const auto& c : cases) EXPECT_EQ(worktree::absolute_remote_url(c.url, "/w/src"), c.absolute) << c.url;
}

}  // namespace
}  // namespace tolvex::workspaces
