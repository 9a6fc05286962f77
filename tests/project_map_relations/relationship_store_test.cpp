/*
 * Drives the relationship store through its registered commands, as a client would, and checks the
 * answers against the files on disk. A write takes a batch of path and content pairs, validates
 * the whole batch, then writes it with the manifest last; a read gathers the artifacts and works
 * out whether they are stale against the git repository; a clear removes the store. The fixture
 * gives each test its own home, repository, workspace and dispatcher. Two plain tests cover the
 * path contract and the scan helpers without a dispatcher.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "project_identity/project_identity.h"
#include "project_map_relations/commands.h"
#include "project_map_relations/path_safety/path_contract.h"
#include "project_map_relations/scan.h"
#include "support/commands.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::project_map_relations {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lists what lies below a folder as sorted relative paths, for comparing whole trees at once.
// Links to folders are listed but not entered, the iterator's default, so what a link points to
// never shows up as content.
std::set<std::string> tree_of(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an end iterator and an empty set
  // instead of an exception.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), dir).generic_string());
  return out;
}

// A file that can't be read becomes a marker text, so the comparison fails with a readable message
// and the test goes on.
std::string slurp(const fs::path& file) { return core::read_file_bytes(file).value_or("<missing>"); }

json file(const std::string& path, const std::string& content) {
  return json{{"relativePath", path}, {"content", content}};
}

// Members are built in the order they are declared, and each step uses earlier ones: entry needs
// repo, key needs entry, and root needs key. Reordering them would read members that are not built
// yet. home comes first and is destroyed last.
struct RelationshipStoreTest : ::testing::Test {
  testing::TempHome home;
  testing::GitRepo repo;
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Rel Proj", .path = repo.path().string()};
  std::string key = project_identity::project_storage_key(entry);
  // The expected global storage folder, put together here rather than taken from an answer, so
  // that a change of layout fails the tests.
  fs::path root = app_paths::app_home_dir().value() / "project-map-relations" / key;
  // Shared with the command handlers, so a test can change the workspace after the dispatcher has
  // been built.
  std::shared_ptr<workspaces::SharedWorkspaceMap> map = std::make_shared<workspaces::SharedWorkspaceMap>();
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  // Uses EXPECT because the ASSERT macros return from the function, which a constructor doesn't
  // allow.
  RelationshipStoreTest() {
    map->with([&](storage::WorkspaceMap& m) { m[entry.id] = entry; });
    command_registry::Binder binder;
    EXPECT_TRUE(register_project_map_relations(binder, ProjectMapRelationsDeps{map}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }

  // Builds a manifest text that carries this workspace's storage key. extra is pasted in before
  // the closing brace and has to begin with its own comma: owned(R"(,"v":1)") gives
  // {"storageKey":"<key>","v":1}. The key is read on each call, so a test that changes it gets
  // matching manifests.
  std::string owned(const std::string& extra = "") const {
    return R"({"storageKey":")" + key + "\"" + extra + "}";
  }
  command_registry::CommandAnswer call(const std::string& name, json args) {
    // Fills in the workspace only where the test named none; the unknown-workspace case relies on
    // that.
    if (!args.contains("workspaceId")) args["workspaceId"] = "ws-1";
    return testing::call_command(*dispatcher, name, args);
  }
  // Hands back the raw answer, since many tests expect a refusal and look at its error.
  command_registry::CommandAnswer write(const json& files, bool backup = false, const std::string& mode = "global") {
    return call("project_map_relationship_write_snapshot",
                {{"files", files}, {"createBackup", backup}, {"storageMode", mode}});
  }
  json read(const std::string& mode = "global") {
    auto answer = call("project_map_relationship_read", {{"storageMode", mode}});
    EXPECT_TRUE(answer) << answer.error();
    // After a failed read the test carries on with a null value, whose fields read as null,
    // instead of touching an answer that isn't there.
    return answer ? testing::json_of(answer->text()) : json();
  }
};

// Spelling is normalized first: blanks at the ends are trimmed, backslashes become slashes, and a
// "." in the middle is dropped. Then come two kinds of refusal. Paths that start with "./" or "/"
// or contain ".." are invalid; well-formed paths that the store has no place for are outside the
// contract. Chunk numbers may have two digits or three but need at least one, and a folder name
// may have 64 characters, not 65. Names such as con, aux and com1 are reserved for devices on
// Windows, even with a further extension.
TEST(RelationshipPathContract, Table) {
  struct Case {
    std::string path;
    std::optional<std::string> accepted;
    // Rows that give only a path take this message and an empty accepted value, so a bare path
    // means refused as outside the contract.
    std::string error = "Project map relationship write path is outside the allowed contract.";
  } cases[] = {
      {"manifest.json", "manifest.json"},
      {"profile.json", "profile.json"},
      {"relations/by-type.json", "relations/by-type.json"},
      {"files/chunks-000.json", "files/chunks-000.json"},
      {"symbols/chunks-12.json", "symbols/chunks-12.json"},
      {"lenses/main.json", "lenses/main.json"},
      {"backups/x.json", "backups/x.json"},
      {" relations\\latest.json ", "relations/latest.json"},
      {"a/./latest.json", "a/latest.json"},
      {"manifest.json/", "manifest.json"},
      {std::string(64, 'a') + "/x.json", std::string(64, 'a') + "/x.json"},
      {" ", std::nullopt, "Project map relationship relative path cannot be empty."},
      {"./manifest.json", std::nullopt, "Invalid project map relationship relative path."},
      {"../manifest.json", std::nullopt, "Invalid project map relationship relative path."},
      {"/manifest.json", std::nullopt, "Invalid project map relationship relative path."},
      {"runs/../manifest.json", std::nullopt, "Invalid project map relationship relative path."},
      {".."  , std::nullopt, "Invalid project map relationship relative path."},
      {" manifest.json", "manifest.json"},
      {"Manifest.json"},
      {"notes.json"},
      {"relations/other.json"},
      {"files/chunk-000.json"},
      {"files/chunks-.json"},
      {"files/chunks-000_.json"},
      {"a/b/c.json"},
      {"x/-a.json"},
      {"x/con.json"},
      {"x/com1.txt.json"},
      {"x/aux.json"},
      {std::string(65, 'a') + "/x.json"},
  };
  for (const auto& c : cases) {
    auto got = path_safety::validate_relative_relationship_path(c.path);
    if (c.accepted) {
      // value_or builds its argument even on success, so the condition asks for the error only
      // when there is one.
      EXPECT_EQ(got.value_or("<refused: " + (got ? "" : got.error()) + ">"), *c.accepted) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error) << c.path;
    }
  }
}

TEST(RelationshipScanHelpers, RequestedPathsAndHashes) {
  struct Case {
    std::string given;
    std::optional<std::string> kept;
  } cases[] = {{" src\\app\\ ", "src/app"}, {"./a//b/./c/", "a/b/c"}, {"a/../b", "b"},
               {"a/../../b", std::nullopt}, {"/etc", std::nullopt},  {"..", std::nullopt},
               {".", std::nullopt},         {"  ", std::nullopt}};
  // ".." may cancel an earlier component but not climb above the start: "a/../b" gives "b", while
  // "a/../../b" gives nothing.
  for (const auto& c : cases) EXPECT_EQ(normalize_requested_scan_path(c.given), c.kept) << c.given;
  EXPECT_EQ(content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(stable_hash(""), "e3b0c44298fc1c14");
  // Paths that differ only in case share one id.
  EXPECT_EQ(stable_file_id("Src/App.TS"), stable_file_id("src/app.ts"));
  // The byte 0xFF can't occur in UTF-8; it is replaced by U+FFFD, the three bytes expected here,
  // so the path can still be written as JSON.
  EXPECT_EQ(normalize_path("a\\b/\xff"), "a/b/\xEF\xBF\xBD");
}

// A store that was never written is a normal answer, not an error: each artifact field is present
// and null.
TEST_F(RelationshipStoreTest, NeverWrittenReadsEmpty) {
  json got = read();
  EXPECT_EQ(got["exists"], false);
  EXPECT_EQ(got["storageDir"], root.string());
  for (const char* field : {"manifest", "profile", "run", "scan", "filesManifest", "files", "relations",
                            "relationsByFile", "relationsByType", "symbols", "modules", "impact", "contextPack",
                            "apiContracts", "stale", "repair"})
    EXPECT_TRUE(got.contains(field) && got[field].is_null()) << field;
  EXPECT_EQ(got["readErrors"], json::array());
  // Reading must not create the storage folder.
  EXPECT_FALSE(fs::exists(root));
}

// Validation covers the whole batch before the first write, so one bad entry also holds back the
// good ones. The mismatch row adds an "X" to the right key, which a comparison by prefix would let
// through. An api-contracts artifact needs its own manifest in the same batch, and the key in each
// is checked.
TEST_F(RelationshipStoreTest, RefusedBatchesTouchNothing) {
  struct Case {
    json files;
    std::string error;
  } cases[] = {
      {json::array(), "Project map relationship snapshot is missing manifest.json."},
      {json::array({file("profile.json", "{}")}), "Project map relationship snapshot is missing manifest.json."},
      {json::array({file("manifest.json", R"({"storageKey":")" + key + R"(X"})")}),
       "Project map relationship manifest ownership mismatch: expected " + key + ", received " + key + "X."},
      {json::array({file("manifest.json", "[1]")}), "Project map relationship manifest is missing storageKey."},
      {json::array({file("manifest.json", owned()), file("api-contracts/groups.json", "[]")}),
       "Project map API contract snapshot is missing api-contracts/manifest.json."},
      {json::array({file("manifest.json", owned()), file("api-contracts/manifest.json", owned()),
                    file("api-contracts/latest.json", R"({"storageKey":"other"})")}),
       "api-contracts/latest.json ownership mismatch: expected " + key + ", received other."},
      {json::array({file("manifest.json", owned()), file("api-contracts/manifest.json", "{")}),
       "Failed to parse api-contracts/manifest.json: "},
      {json::array({file("manifest.json", owned()), file("x/con.json", "{}")}),
       "Project map relationship write path is outside the allowed contract."},
  };
  for (const auto& c : cases) {
    auto answer = write(c.files);
    ASSERT_FALSE(answer) << c.error;
    // Compares the start only, since the parse case continues with the parser's own text.
    EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    // Looks one level above the store, so even an empty folder left by a refused batch would be
    // noticed.
    EXPECT_FALSE(fs::exists(root.parent_path())) << c.error;
  }
  // Content that is not a string refuses the whole batch as arguments.
  EXPECT_FALSE(write(json::array({file("manifest.json", owned()), json{{"relativePath", "profile.json"}}})));
}

TEST_F(RelationshipStoreTest, BatchOrderBackupAndReaders) {
  ASSERT_TRUE(write(json::array({file("manifest.json", owned(R"(,"v":1)")), file("files/chunks-000.json", "[]"),
                                 file("files/chunks-001.json", "[]")})));
  // The manifest goes last, whatever its place in the batch; the old chunk
  // above the new count stays, as the front end's batches ask.
  ASSERT_TRUE(write(json::array({file("profile.json", R"({"p":1})"), file(" manifest.json", owned(R"(,"v":2)")),
                                 file("relations/latest.json", "[]"), file("api-contracts/manifest.json", owned()),
                                 file("api-contracts/latest.json", owned(R"(,"endpoints":[])")),
                                 file("impact/latest.json", "{not json")}),
                    true));
  // The entry was sent as " manifest.json"; the trimmed name is the one used on disk.
  EXPECT_EQ(slurp(root / "manifest.json"), owned(R"(,"v":2)"));
  EXPECT_TRUE(fs::exists(root / "files" / "chunks-001.json"));
  std::set<std::string> backups;
  // The backup folder's name is not known in advance, so it is read from the disk.
  for (const auto& e : fs::directory_iterator(root / "backups")) backups.insert(e.path().filename().string());
  ASSERT_EQ(backups.size(), 1U);
  // A backup holds the files that the batch replaces. Of this batch's targets only manifest.json
  // existed before; the old chunks are not part of the batch and so are not copied.
  EXPECT_EQ(tree_of(root / "backups" / *backups.begin()), (std::set<std::string>{"manifest.json"}));

  fs::create_directories(root / "modules" / "latest.json");  // a folder where an artifact should be
  json got = read();
  EXPECT_EQ(got["exists"], true);
  EXPECT_EQ(got["profile"], testing::json_of(R"({"p":1})"));
  EXPECT_EQ(got["apiContracts"]["endpoints"], json::array());
  EXPECT_TRUE(got["impact"].is_null());
  // A broken artifact costs only its own field: it reads as null and adds an entry here, while the
  // others are still handed out. The folder fails on reading, the bad JSON on parsing.
  ASSERT_EQ(got["readErrors"].size(), 2U) << got["readErrors"];
  EXPECT_EQ(got["readErrors"][0]["path"], "modules/latest.json");
  EXPECT_TRUE(got["readErrors"][0]["message"].get<std::string>().starts_with(
      "Failed to read project map relationship artifact: "));
  EXPECT_EQ(got["readErrors"][1]["path"], "impact/latest.json");
  EXPECT_TRUE(got["readErrors"][1]["message"].get<std::string>().starts_with(
      "Failed to parse project map relationship artifact: "));
  // The manifest records no commit and the file chunk is empty, so there is nothing that could
  // have gone stale.
  EXPECT_EQ(got["stale"]["isFresh"], true);

  // The API artifact without its ownership manifest is not handed out.
  fs::remove(root / "api-contracts" / "manifest.json");
  got = read();
  EXPECT_TRUE(got["apiContracts"].is_null());
  EXPECT_EQ(got["readErrors"].back(),
            testing::json_of(R"({"path":"api-contracts/manifest.json","message":"Project map API contract artifact is missing ownership manifest."})"));
}

// A batch that fails at write time, after its validation passed: the old
// manifest is gone (kept in the backup), so the read says incomplete rather
// than handing out the old manifest over the new files.
TEST_F(RelationshipStoreTest, BatchFailingPartWayReadsIncomplete) {
  ASSERT_TRUE(write(json::array({file("manifest.json", owned(R"(,"v":1)")), file("profile.json", R"({"p":1})")})));
  // A plain file now holds the name of the folder that the next batch needs. The path itself fits
  // the contract, so validation passes and the failure comes only while writing.
  ASSERT_TRUE(core::write_string_atomically(root / "relations", "a file where a folder should be"));
  auto failed = write(json::array({file("manifest.json", owned(R"(,"v":2)")), file("profile.json", R"({"p":2})"),
                                   file("relations/latest.json", "[]")}),
                      true);
  ASSERT_FALSE(failed);
  json got = read();
  // exists follows the manifest, not the folder, which still holds the new profile.
  EXPECT_EQ(got["exists"], false);
  EXPECT_TRUE(got["manifest"].is_null());
  EXPECT_TRUE(got["stale"].is_null());
  EXPECT_EQ(got["profile"], testing::json_of(R"({"p":2})"));  // written before the failure
  // The first write asked for no backup, so the only entry is the one taken by the failed batch.
  auto backup = fs::directory_iterator(root / "backups")->path();
  EXPECT_EQ(slurp(backup / "manifest.json"), owned(R"(,"v":1)"));
}

// Stale state against a real repository: an edit of a scanned file, an
// untracked new file, then a commit.
TEST_F(RelationshipStoreTest, StaleStateFollowsTheWorkingFolder) {
  repo.write("src/a.ts", "export const a = 1;\n");
  std::string head = repo.commit_all("first");
  // The one record of the scan, with the hash of exactly the text committed above; the later reads
  // compare the file against it.
  json files = json::array({json{{"id", stable_file_id("src/a.ts")}, {"path", "src/a.ts"}, {"basename", "a.ts"},
                                 {"extension", "ts"}, {"language", "typescript"}, {"layer", "frontend"},
                                 {"role", "unknown"}, {"sizeBytes", 20}, {"lineCount", 1},
                                 {"contentHash", content_hash("export const a = 1;\n")},
                                 {"parseStatus", "parsed"}}});
  ASSERT_TRUE(write(json::array({file("manifest.json", owned(R"(,"gitCommitHash":")" + head + "\"")),
                                 file("files/chunks-000.json", testing::json_text(files)),
                                 file("context-packs/latest.json", R"({"summary":"x"})")})));
  EXPECT_EQ(read()["stale"]["isFresh"], true);

  repo.write("notes.md", "new");  // untracked: a warning only
  json got = read();
  EXPECT_EQ(got["stale"]["isFresh"], true);
  EXPECT_EQ(got["stale"]["reasons"][0]["kind"], "scan-scope-warning");
  // The stale reason is added to the context pack only when the snapshot is no longer fresh, and a
  // warning doesn't change that.
  EXPECT_FALSE(got["contextPack"].contains("staleReason"));

  // The new text is as long as the old one, 20 bytes, so only the hash can tell them apart.
  repo.write("src/a.ts", "export const a = 2;\n");
  got = read();
  EXPECT_EQ(got["stale"]["isFresh"], false);
  // notes.md is listed among the changed files but not counted here, because the scan has no
  // record of it.
  EXPECT_EQ(got["stale"]["staleFileCount"], 1);
  EXPECT_EQ(got["stale"]["changedFiles"], testing::json_of(R"(["notes.md","src/a.ts"])"));
  EXPECT_EQ(got["stale"]["reasons"][0],
            testing::json_of(R"({"current":")" + content_hash("export const a = 2;\n") +
                             R"(","kind":"fingerprint-changed","message":"Scanned file fingerprint changed after latest relationship scan: src/a.ts","path":"src/a.ts","previous":")" +
                             content_hash("export const a = 1;\n") + "\"}"));
  // One file outside the scan's scope makes the advice a full scan.
  EXPECT_EQ(got["stale"]["refreshSuggestion"]["mode"], "full");
  // The order differs from changedFiles above: the scanned file comes first, the one outside the
  // scan after it.
  EXPECT_EQ(got["stale"]["refreshSuggestion"]["changedFiles"], testing::json_of(R"(["src/a.ts","notes.md"])"));
  EXPECT_EQ(got["contextPack"]["staleReason"],
            "Scanned file fingerprint changed after latest relationship scan: src/a.ts");
  EXPECT_EQ(slurp(root / "context-packs" / "latest.json"), R"({"summary":"x"})");  // the disk copy is left alone

  // The commit leaves a clean working tree, so the moved HEAD is what git has to report; it is the
  // first reason, and previous names the recorded commit.
  repo.commit_all("second");
  got = read();
  EXPECT_EQ(got["stale"]["reasons"][0]["kind"], "git-commit-changed");
  EXPECT_EQ(got["stale"]["reasons"][0]["previous"], head);
  EXPECT_EQ(got["stale"]["refreshSuggestion"]["mode"], "full");

  // A FIFO in place of the scanned file: the read answers at once (a blocking
  // open would wait for a writer forever), and the file counts as stale.
  fs::remove(repo.path() / "src/a.ts");
  ASSERT_EQ(::mkfifo((repo.path() / "src/a.ts").c_str(), 0600), 0);
  got = read();
  // The two reasons are the commit change, still there, and the unreadable file. Without content
  // there is no hash, so current is null.
  ASSERT_EQ(got["stale"]["reasons"].size(), 2U) << got["stale"];
  const json& fifo = got["stale"]["reasons"][1];
  EXPECT_EQ(fifo["kind"], "file-read-failed");
  EXPECT_EQ(fifo["path"], "src/a.ts");
  EXPECT_TRUE(fifo["current"].is_null());
  EXPECT_TRUE(fifo["message"].get<std::string>().starts_with(
      "Changed file could not be read for stale detection: src/a.ts: "))
      << fifo["message"];
  EXPECT_EQ(got["stale"]["staleFileCount"], 1);
}

// A workspace in a sub-folder of a repository reads its staleness from the
// repository its `gitRoot` names, as the git reads do: that HEAD against the
// recorded one, and the changes inside the workspace relative to it (none of
// the files beside it).
TEST_F(RelationshipStoreTest, StaleStateOfASubFolderWorkspaceFollowsItsGitRoot) {
  repo.write("inside/a.ts", "export const a = 1;\n");
  repo.write("beside.ts", "export const b = 1;\n");
  const std::string head = repo.commit_all("first");
  entry.path = (repo.path() / "inside").string();
  entry.settings.git_root = "..";
  // The key is derived from the entry, so it has to be computed again before owned() builds a
  // manifest. The handlers look the workspace up in the shared map, which is why the changed entry
  // is stored there too.
  key = project_identity::project_storage_key(entry);
  map->with([&](storage::WorkspaceMap& m) { m[entry.id] = entry; });
  ASSERT_TRUE(write(json::array({file("manifest.json", owned(R"(,"gitCommitHash":")" + head + "\""))})));
  EXPECT_EQ(read()["stale"]["isFresh"], true);

  repo.write("inside/new.ts", "x\n");
  repo.write("beside.ts", "export const b = 2;\n");
  json got = read();
  // "new.ts" and not "inside/new.ts": the path is relative to the workspace, and the edit of
  // beside.ts, although git sees it, is left out.
  EXPECT_EQ(got["stale"]["changedFiles"], testing::json_of(R"(["new.ts"])"));
  repo.commit_all("second");
  got = read();
  EXPECT_EQ(got["stale"]["isFresh"], false);
  EXPECT_EQ(got["stale"]["reasons"][0]["kind"], "git-commit-changed");
  EXPECT_EQ(got["stale"]["reasons"][0]["previous"], head);
}

// A snapshot whose file records span two chunks: a change to a file listed
// only in the second is found, and the answer still carries the first chunk.
TEST_F(RelationshipStoreTest, StaleStateComparesEveryChunkTheFilesManifestCounts) {
  // Builds one file record whose size and hash come from the given text, so it matches the disk
  // until that file is edited.
  auto record = [](const std::string& path, const std::string& text) {
    return json{{"id", stable_file_id(path)}, {"path", path}, {"basename", fs::path(path).filename().string()},
                {"extension", "ts"}, {"language", "typescript"}, {"layer", "frontend"}, {"role", "unknown"},
                {"sizeBytes", text.size()}, {"lineCount", 1}, {"contentHash", content_hash(text)},
                {"parseStatus", "parsed"}};
  };
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("src/b.ts", "export const b = 1;\n");
  std::string head = repo.commit_all("first");
  json first = json::array({record("src/a.ts", "export const a = 1;\n")});
  json second = json::array({record("src/b.ts", "export const b = 1;\n")});
  // The chunkCount of 2 is what tells the read that a second chunk belongs to the snapshot.
  ASSERT_TRUE(write(json::array({file("manifest.json", owned(R"(,"gitCommitHash":")" + head + "\"")),
                                 file("files/manifest.json", R"({"chunkCount":2,"fileCount":2,"schemaVersion":1})"),
                                 file("files/chunks-000.json", testing::json_text(first)),
                                 file("files/chunks-001.json", testing::json_text(second))})));
  EXPECT_EQ(read()["stale"]["isFresh"], true);

  repo.write("src/b.ts", "export const b = 2;\n");
  json got = read();
  EXPECT_EQ(got["stale"]["isFresh"], false) << got["stale"];
  EXPECT_EQ(got["stale"]["staleFileCount"], 1);
  EXPECT_EQ(got["stale"]["reasons"][0]["kind"], "fingerprint-changed");
  EXPECT_EQ(got["stale"]["reasons"][0]["path"], "src/b.ts");
  // The second chunk is used for the comparison only; the answer does not merge it in.
  EXPECT_EQ(got["files"], first);
  EXPECT_TRUE(got["readErrors"].empty()) << got["readErrors"];
}

TEST_F(RelationshipStoreTest, ClearAndLinks) {
  testing::TempDir outside{"tolvex-rel-outside"};
  outside.write("keep.json", "keep");
  ASSERT_TRUE(write(json::array({file("manifest.json", owned())})));
  // A link inside the store to a folder elsewhere: clearing has to remove the link itself, and a
  // delete that followed it would take keep.json along.
  fs::create_directory_symlink(outside.path(), root / "linked");
  ASSERT_TRUE(call("project_map_relationship_clear", json::object()));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(tree_of(outside.path()), (std::set<std::string>{"keep.json"}));
  EXPECT_TRUE(call("project_map_relationship_clear", json::object()));  // nothing there: still fine

  // Project mode: an artifact folder that is a link refuses the write.
  fs::path local = repo.path() / ".tolvex" / "project-map-relations" / key;
  fs::create_directories(local);
  fs::create_directory_symlink(outside.path(), local / "relations");
  auto refused = write(json::array({file("manifest.json", owned()), file("relations/latest.json", "[]")}), false,
                       "project");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project map relationship write escaped the storage root.");
  EXPECT_EQ(tree_of(outside.path()), (std::set<std::string>{"keep.json"}));
  // The global root was never touched by the project write, nor by its clear.
  ASSERT_TRUE(call("project_map_relationship_clear", {{"storageMode", "project"}}));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(tree_of(outside.path()), (std::set<std::string>{"keep.json"}));

  // ".tolvex" or the key's own folder a link: refused, nothing read or
  // written through it; clear removes the link only.
  testing::TempDir foreign{"tolvex-rel-foreign"};
  // This manifest carries the right storage key, so an ownership check would accept it. Only the
  // refusal to go through the link keeps the read below from reporting a store.
  foreign.write("manifest.json", owned());
  const auto batch = json::array({file("manifest.json", owned()), file("profile.json", "{}")});
  fs::remove_all(repo.path() / ".tolvex");
  struct LinkCase {
    fs::path link;
    fs::path target;
    // With the key's own folder as the link, clear can remove that link. With ".tolvex" as the
    // link, the folder to clear lies behind it, so clear is refused and the link stays.
    bool clear_removes_link;  // else the clear is refused like the write
  } link_cases[] = {{repo.path() / ".tolvex", outside.path(), false}, {local, foreign.path(), true}};
  for (const auto& c : link_cases) {
    fs::create_directories(c.link.parent_path());
    fs::create_directory_symlink(c.target, c.link);
    refused = write(batch, false, "project");
    ASSERT_FALSE(refused) << c.link;
    EXPECT_EQ(refused.error(), "Project map relationship write escaped the storage root.") << c.link;
    EXPECT_EQ(read("project")["exists"], false) << c.link;
    auto cleared = call("project_map_relationship_clear", {{"storageMode", "project"}});
    EXPECT_EQ(bool(cleared), c.clear_removes_link) << c.link;
    EXPECT_EQ(fs::is_symlink(c.link), !c.clear_removes_link) << c.link;
    // remove_all deletes a link and not what it points to, so each case starts without ".tolvex"
    // and the two targets can be checked after the loop.
    fs::remove_all(repo.path() / ".tolvex");
  }
  EXPECT_EQ(tree_of(outside.path()), (std::set<std::string>{"keep.json"}));
  EXPECT_EQ(tree_of(foreign.path()), (std::set<std::string>{"manifest.json"}));

  // An artifact's own name a link: replaced, its target left alone.
  fs::create_directories(local);
  fs::create_symlink(outside.path() / "keep.json", local / "profile.json");
  fs::create_symlink(foreign.path() / "manifest.json", local / "manifest.json");
  // Here the folders are real and only the final names are links, so the write goes ahead. Each
  // link is replaced by a regular file; writing through it would have changed keep.json and the
  // foreign manifest.
  ASSERT_TRUE(write(batch, true, "project"));
  EXPECT_FALSE(fs::is_symlink(local / "profile.json"));
  EXPECT_FALSE(fs::is_symlink(local / "manifest.json"));
  EXPECT_EQ(slurp(outside.path() / "keep.json"), "keep");
  EXPECT_EQ(slurp(foreign.path() / "manifest.json"), owned());
  EXPECT_FALSE(fs::exists(local / "backups"));  // links are not backed up

  auto missing = call("project_map_relationship_read", {{"workspaceId", "ghost"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Workspace not found: ghost");
  auto bad_mode = call("project_map_relationship_read", {{"storageMode", ""}});
  ASSERT_FALSE(bad_mode);
  EXPECT_EQ(bad_mode.error(), "Invalid project map relationship storage mode: ");
}

}  // namespace
}  // namespace tolvex::project_map_relations
