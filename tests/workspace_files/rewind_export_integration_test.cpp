/*
 * These tests export the files of a conversation rewind into a folder under the app's home, with a
 * manifest beside the copies, and read the result back from disk. The first covers the rules for
 * names, URIs, paths and statuses on their own; the next two run whole exports against a real git
 * repository, since a deleted file's content has to come from its HEAD. The command itself is then
 * tried through ProgramDispatcher, where the workspace's `gitRoot` decides which repository may be
 * asked. Exports with the same engine, session and message share one output folder, so a later run
 * replaces an earlier one.
 */
#include <regex>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "storage/settings_store.h"
#include "types/json_io.h"
#include "types/workspace.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/rewind_export.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

TEST(RewindExportRules, SanitizeDecodeAndNormalise) {
  struct Segment {
    const char* text;
    const char* expected;
  };
  // Blanks, slashes and the full-width comma become dashes, colons are dropped, and letters
  // outside ASCII stay. Dashes at the ends are trimmed, so ` - x - ` gives `x`. When nothing
  // usable is left, as with `...`, the fallback passed in is used, so a folder name is never
  // empty.
  const Segment segments[] = {{"msg 42/final", "msg-42-final"}, {"a::b", "ab"},     {"...", "target"},
                              {"abc/def 1", "abc-def-1"},       {"Été，日本", "Été-日本"}, {" - x - ", "x"}};
  for (const auto& s : segments) EXPECT_EQ(sanitize_rewind_export_segment(s.text, "target"), s.expected) << s.text;
  // A plus sign stays a plus; it means a blank only in form data, not in a file URI.
  EXPECT_EQ(decode_rewind_file_uri_component("/a%20b+c").value(), "/a b+c");
  // An escape cut short, one with digits that are not hex, and one that decodes to a byte that is
  // not valid UTF-8.
  for (const char* bad : {"/x%2", "/x%zz", "%ff"}) EXPECT_FALSE(decode_rewind_file_uri_component(bad)) << bad;
  // A lone backslash is a separator with no name around it, so it counts as empty. `..` is
  // refused, while empty parts and `.` are dropped.
  EXPECT_EQ(normalize_rewind_relative_source_path("\\").error(), "File path cannot be empty.");
  EXPECT_EQ(normalize_rewind_relative_source_path("../notes").error(), "Invalid rewind file path.");
  EXPECT_EQ(normalize_rewind_relative_source_path("a//./b/").value(), "a/b");
  // The status is trimmed and compared without case; an unknown word gives no status rather than
  // an error.
  EXPECT_EQ(rewind_change_status(" Deleted "), "D");
  EXPECT_EQ(rewind_change_status("weird"), std::nullopt);
  // A file outside the workspace keeps its absolute path, without the leading slash, below
  // `external/`, so it cannot land among the workspace's own files.
  EXPECT_EQ(resolve_rewind_destination_relative("/w", "/Users/me/notes.txt", "/Users/me/notes.txt").value(),
            "external/Users/me/notes.txt");
}

TEST(RewindExport, WritesCopiesAndManifestAndKeepsThePreviousOnFailure) {
  testing::TempHome home;
  testing::GitRepo repo;
  repo.write("src/app.ts", "app v1");
  repo.write("gone.txt", "from head");
  repo.write("also_gone.txt", "also");
  repo.commit_all("base");
  // Both files are gone from the working tree but still in HEAD. They differ only in the status
  // they are exported with, which shows what that status decides.
  fs::remove(repo.path() / "gone.txt");
  fs::remove(repo.path() / "also_gone.txt");
  // Written after the commit, so this file can only come from the working tree.
  repo.write("a b.txt", "spaced");
  testing::TempDir outside("tolvex-out");
  outside.write("x.log", "outside");
  auto root = fs::canonical(repo.path());
  auto app_home = home.home() / ".tolvex";

  // `gone.txt` is marked deleted and is restored from HEAD. `also_gone.txt` is just as missing but
  // marked modified, so HEAD is not asked and it is recorded without a copy. `src/app.ts` comes
  // twice, once as a plain path and once as a URI, and both entries must point at one stored file.
  std::vector<RewindExportFileEntry> files{
      {"src/app.ts", "modified"},
      {"gone.txt", "deleted"},
      {"also_gone.txt", "modified"},
      {"file://" + (root / "a%20b.txt").string(), std::nullopt},
      {"file://localhost" + (root / "src/app.ts").string(), "M"},
      {(outside.path() / "x.log").string(), "added"},
  };
  // The engine and label are trimmed. The session and message ids are cleaned for folder names
  // only: `abc/def 1` becomes the folder `abc-def-1`, while the manifest keeps the id as given.
  auto result = export_rewind_files_inner(repo.path(), repo.path(), app_home, " codex ", "abc/def 1", "msg 42", " label ", files);
  ASSERT_TRUE(result) << result.error();
  fs::path out = result->output_path;
  EXPECT_EQ(out.filename(), "msg-42");
  EXPECT_EQ(out.parent_path().filename(), "abc-def-1");
  EXPECT_EQ(out.parent_path().parent_path().parent_path().filename(), "codex");
  EXPECT_EQ(testing::read_file(out / "files/src/app.ts"), "app v1");
  EXPECT_EQ(testing::read_file(out / "files/gone.txt"), "from head");
  EXPECT_EQ(testing::read_file(out / "files/a b.txt"), "spaced");
  // The canonical path already starts with a slash, so plain joining gives `files/external/...`;
  // joining with the path operator would let the absolute path replace what stands before it.
  auto outside_rel = "files/external" + fs::canonical(outside.path() / "x.log").string();
  EXPECT_EQ(testing::read_file(out / outside_rel), "outside");

  std::string manifest = testing::read_file(out / "manifest.json");
  std::smatch at;
  // The export time differs on each run, so it is checked for its form, UTC with 0, 3, 6 or 9
  // fraction digits, and then placed into the expected text.
  ASSERT_TRUE(std::regex_search(manifest, at,
                                std::regex(R"re("exportedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")re")));
  // Builds one file entry with the manifest's exact indentation; an absent stored path or status
  // is written as null.
  auto entry = [](std::string source, std::optional<std::string> stored, bool missing, std::optional<std::string> status,
                  bool deleted) {
    return "    {\n      \"sourcePath\": \"" + source + "\",\n      \"storedPath\": " +
           (stored ? "\"" + *stored + "\"" : "null") + ",\n      \"sourceMissing\": " + (missing ? "true" : "false") +
           ",\n      \"changeStatus\": " + (status ? "\"" + *status + "\"" : "null") +
           ",\n      \"isDeleted\": " + (deleted ? "true" : "false") + "\n    }";
  };
  // The whole text is compared, so key order and spacing are pinned too. fileCount is 6 because it
  // counts the entries asked for, although `also_gone.txt` has no copy and `src/app.ts` has one
  // copy for two entries.
  std::string expected =
      "{\n  \"schemaVersion\": 2,\n  \"engine\": \"codex\",\n  \"sessionId\": \"abc/def 1\",\n"
      "  \"targetMessageId\": \"msg 42\",\n  \"exportId\": \"msg-42\",\n  \"conversationLabel\": \"label\",\n"
      "  \"exportedAt\": \"" + at[1].str() + "\",\n  \"workspaceRoot\": \"" + root.string() + "\",\n"
      "  \"filesDir\": \"files\",\n  \"fileCount\": 6,\n  \"files\": [\n" +
      entry((root / "src/app.ts").string(), "files/src/app.ts", false, "M", false) + ",\n" +
      entry((root / "gone.txt").string(), "files/gone.txt", true, "D", true) + ",\n" +
      entry((root / "also_gone.txt").string(), std::nullopt, true, "M", false) + ",\n" +
      entry((root / "a b.txt").string(), "files/a b.txt", false, std::nullopt, false) + ",\n" +
      entry((root / "src/app.ts").string(), "files/src/app.ts", false, "M", false) + ",\n" +
      entry(fs::canonical(outside.path() / "x.log").string(), outside_rel, false, "A", false) + "\n  ]\n}";
  EXPECT_EQ(manifest, expected);

  // A bad entry leaves the previous export as it was.
  auto failed = export_rewind_files_inner(repo.path(), repo.path(), app_home, "codex", "abc/def 1", "msg 42", "",
                                          {{"src/app.ts", std::nullopt}, {"../x", std::nullopt}});
  // The first entry is good and the second is not, so the failure must leave the old folder alone
  // even when an earlier file could be copied.
  EXPECT_EQ(failed.error(), "Invalid rewind file path.");
  EXPECT_EQ(testing::read_file(out / "manifest.json"), manifest);
  // A second good run replaces the export whole.
  ASSERT_TRUE(export_rewind_files_inner(repo.path(), repo.path(), app_home, "codex", "abc/def 1", "msg 42", "",
                                        {{"a b.txt", std::nullopt}}));
  EXPECT_FALSE(fs::exists(out / "files/src/app.ts"));
  EXPECT_TRUE(fs::exists(out / "files/a b.txt"));
  // The message folder must stand alone in its session folder, which shows that neither the failed
  // run nor the replacing one left a working folder behind.
  std::size_t siblings = 0;
  for (const auto& e : fs::directory_iterator(out.parent_path())) siblings += e.path().filename() != ".." ? 1 : 0;
  EXPECT_EQ(siblings, 1u);

  struct Bad {
    const char* engine;
    std::vector<RewindExportFileEntry> files;
    const char* error;
  };
  const Bad bad[] = {{"opencode", {{"a b.txt", {}}}, "Unsupported rewind export engine."},
                     {"Codex", {{"a b.txt", {}}}, "Unsupported rewind export engine."},
                     {"claude", {}, "At least one file is required for rewind export."},
                     {"claude", {{"file://", {}}}, "Invalid rewind file URI."},
                     {"claude", {{"file:///x%2", {}}}, "Invalid rewind file URI."},
                     {"claude", {{"  ", {}}}, "Encountered empty rewind file path."},
                     {"claude", {{"src", {}}}, "Rewind source is not a file: src"}};
  for (const auto& b : bad)
    EXPECT_EQ(export_rewind_files_inner(repo.path(), repo.path(), app_home, b.engine, "s", "t", "", b.files).error(), b.error)
        << b.engine;
}

// A workspace in a folder of another checkout has no repository of its own:
// a file deleted there is not taken from that checkout's HEAD, unless the
// workspace's `gitRoot` names the checkout, as for the git reads. A blank
// `gitRoot`, or one naming no folder, takes nothing either.
TEST(RewindExport, ADeletedFileOfAFolderInsideAnotherCheckoutIsNotTakenFromIt) {
  testing::TempHome home;
  testing::GitRepo repo;
  repo.write("inside/gone.txt", "from the other checkout's head");
  repo.commit_all("base");
  fs::remove(repo.path() / "inside/gone.txt");
  const fs::path inside = repo.path() / "inside";
  auto result = export_rewind_files_inner(inside, inside, home.home() / ".tolvex", "claude", "s", "t", "",
                                          {{"gone.txt", "deleted"}});
  // A deleted file with no repository to read it from does not fail the export; it is recorded
  // with a null storedPath.
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::exists(fs::path(result->output_path) / "files/gone.txt"));
  const std::string manifest = testing::read_file(fs::path(result->output_path) / "manifest.json");
  EXPECT_NE(manifest.find("\"storedPath\": null"), std::string::npos) << manifest;

  struct Case {
    const char* name;
    std::optional<std::string> git_root;
    bool taken;
  };
  // A relative `gitRoot` is taken from the workspace's folder, so `..` leads from `inside` to the
  // checkout that holds the commit, the same folder the absolute row names.
  const Case cases[] = {{"no gitRoot", std::nullopt, false},
                        {"blank gitRoot", " ", false},
                        {"gitRoot naming no folder", "gone", false},
                        {"gitRoot ..", "..", true},
                        {"absolute gitRoot", repo.path().string(), true}};
  testing::ProgramDispatcher program(home);
  const std::string in_tree = (fs::canonical(repo.path()) / "inside/gone.txt").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    types::WorkspaceEntry entry{.id = "ws-inside", .name = "Inside", .path = inside.string()};
    entry.settings.git_root = c.git_root;
    // The same id is written again on each round, so the next call sees this round's settings.
    program.state->workspaces.with([&](storage::WorkspaceMap& map) { map[entry.id] = entry; });
    // Over the command each file is a pair of path and status.
    auto answer = program.call("export_rewind_files",
                               {{"workspaceId", "ws-inside"}, {"engine", "claude"}, {"sessionId", "s"},
                                {"targetMessageId", "t"}, {"conversationLabel", ""},
                                {"files", testing::json_of(R"([["gone.txt", "deleted"]])")}});
    ASSERT_TRUE(answer) << answer.error();
    const fs::path output = testing::json_of(answer->text())["outputPath"].get<std::string>();
    const nlohmann::json file = testing::json_of(testing::read_file(output / "manifest.json"))["files"][0];
    if (c.taken) {
      ASSERT_TRUE(fs::exists(output / "files/gone.txt")) << file;
      EXPECT_EQ(testing::read_file(output / "files/gone.txt"), "from the other checkout's head");
      EXPECT_EQ(file["storedPath"], "files/gone.txt");
      // Even when the content comes from the checkout's HEAD, the source path is the file's place
      // in the workspace and the stored path is relative to the workspace, not to the repository.
      EXPECT_EQ(file["sourcePath"], in_tree);
    } else {
      EXPECT_FALSE(fs::exists(output / "files/gone.txt"));
      EXPECT_TRUE(file["storedPath"].is_null()) << file;
    }
    // This tells whether the file is missing from the working tree, so it is true whether or not a
    // copy could be taken from HEAD.
    EXPECT_EQ(file["sourceMissing"], true);
  }
}

TEST(RewindExportCommand, RefusesRemoteAndUnknownWorkspaces) {
  testing::TempHome home;
  testing::ProgramDispatcher local(home);
  nlohmann::json args = {{"workspaceId", "nope"}, {"engine", "codex"}, {"sessionId", "s"}, {"targetMessageId", "t"},
                         {"conversationLabel", ""}, {"files", testing::json_of(R"([["a.txt", null]])")}};
  EXPECT_EQ(local.call("export_rewind_files", args).error(), "Workspace not found: nope");
  // The arguments still name an unknown workspace, yet the remote refusal is what comes back, so
  // the mode is checked before the workspace is looked up.
  testing::ProgramDispatcher remote(home, [](testing::ProgramDispatcher::Wiring& w) { w.remote.active = [] { return true; }; });
  EXPECT_EQ(remote.call("export_rewind_files", args).error(), "export_rewind_files is not supported in remote mode yet.");
}

}  // namespace
}  // namespace tolvex::workspace_files
