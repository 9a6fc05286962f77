// The project map and its relationship artifacts from the real program's
// page: a map snapshot round-trips with a backup, a relationship snapshot is
// read back with its API contracts and goes stale after an edit, and a clear
// empties the root; a scan of a repository holding fixture projects writes
// every artifact and reads back with their endpoints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/crypto.h"
#include "desktop/program_fixture.h"
#include "project_identity/project_identity.h"
#include "state/app_state.h"
#include "support/build_paths.h"
#include "support/git_repo.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Walks one hand-written map through its life: write, backed-up rewrite, read, relationship write,
// staleness, clear. The steps share one program and one storage key, so each depends on the files
// left by those before it.
TEST(ProjectMapFromThePage, SnapshotsRelationshipsAndClear) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // page_call goes through the loaded page, so the wait has to come before the first call. Both
  // checks are ASSERTs because the rest of the test means nothing without a program and a page.
  ASSERT_TRUE(f.wait_for_page());
  GitRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  std::string head = repo.commit_all("first");
  types::WorkspaceEntry entry{.id = "w1", .name = "Map Page", .path = repo.path().string()};
  // The workspace goes straight into the program's state, and the commands below find it by the id
  // "w1". The map is changed inside with(), the access the shared map offers.
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  // The key is computed from the same entry the program holds, because a manifest that names
  // another key is refused as an ownership mismatch. It also names the folders checked on disk
  // further down.
  const std::string key = project_identity::project_storage_key(entry);
  const std::string manifest = json_text(json{{"storageKey", key}, {"gitCommitHash", head}});

  auto file = [](const std::string& path, const std::string& content) {
    return json{{"relativePath", path}, {"content", content}};
  };
  // A write that succeeds answers null. This first batch asks for no backup and puts a manifest in
  // place for the second batch to replace.
  EXPECT_TRUE(f.page_call("project_map_write_snapshot",
                          {{"workspaceId", "w1"}, {"files", json::array({file("manifest.json", manifest)})}})
                  .is_null());
  // The manifest comes last in this batch and first in the relationship batch below; both orders
  // are accepted.
  EXPECT_TRUE(f.page_call("project_map_write_snapshot",
                          {{"workspaceId", "w1"},
                           {"createBackup", true},
                           {"files", json::array({file("profile.json", R"({"name":"p"})"),
                                                  file("manifest.json", manifest)})}})
                  .is_null());
  json map = f.page_call("project_map_read", {{"workspaceId", "w1"}});
  EXPECT_EQ(map["exists"], true);
  EXPECT_EQ(map["profile"], json_of(R"({"name":"p"})"));
  const fs::path map_root = f.home.home() / ".tolvex" / "project-map" / key;
  ASSERT_TRUE(fs::is_directory(map_root / "backups"));
  // Two writes, one backup: the count shows that the first write, which did not set createBackup,
  // left none behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(map_root / "backups"), fs::directory_iterator()), 1);

  // The file record is written by hand, so it must agree with the repository: contentHash is taken
  // over the exact text written to src/a.ts, and 20 is that text's length with its newline. A
  // different hash here would make the first relationship read stale.
  json files = json::array({json{{"id", "file-x"}, {"path", "src/a.ts"}, {"basename", "a.ts"},
                                 {"extension", "ts"}, {"language", "typescript"}, {"layer", "frontend"},
                                 {"role", "unknown"}, {"sizeBytes", 20}, {"lineCount", 1},
                                 {"contentHash", crypto::sha256_hex("export const a = 1;\n")},
                                 {"parseStatus", "parsed"}}});
  // The API contract documents carry the storage key too, in their manifest and in latest.json.
  const std::string owned = json_text(json{{"storageKey", key}});
  const std::string api = json_text(json{{"storageKey", key}, {"endpoints", json::array({json{{"id", "ep-1"}}})}});
  EXPECT_TRUE(f.page_call("project_map_relationship_write_snapshot",
                          {{"workspaceId", "w1"},
                           {"files", json::array({file("manifest.json", manifest),
                                                  file("files/chunks-000.json", json_text(files)),
                                                  file("context-packs/latest.json", "{}"),
                                                  file("api-contracts/manifest.json", owned),
                                                  file("api-contracts/latest.json", api)})}})
                  .is_null());
  json read = f.page_call("project_map_relationship_read", {{"workspaceId", "w1"}});
  EXPECT_EQ(read["exists"], true);
  EXPECT_EQ(read["apiContracts"]["endpoints"][0]["id"], "ep-1");
  // Fresh because the hash recorded in files/chunks-000.json still equals the hash of src/a.ts in
  // the working tree.
  EXPECT_EQ(read["stale"]["isFresh"], true);
  EXPECT_EQ(read["readErrors"], json::array());

  // The new text is as long as the old one, so the recorded size of 20 still fits and the content
  // hash has to show the change. Nothing is committed, so HEAD stays at the commit named in the
  // manifest.
  repo.write("src/a.ts", "export const a = 2;\n");
  read = f.page_call("project_map_relationship_read", {{"workspaceId", "w1"}});
  EXPECT_EQ(read["stale"]["isFresh"], false);
  EXPECT_EQ(read["stale"]["reasons"][0]["kind"], "fingerprint-changed");
  // The context pack was stored as an empty object, so this text is added by the read and does not
  // come from the file.
  EXPECT_EQ(read["contextPack"]["staleReason"],
            "Scanned file fingerprint changed after latest relationship scan: src/a.ts");

  const fs::path relations_root = f.home.home() / ".tolvex" / "project-map-relations" / key;
  ASSERT_TRUE(fs::exists(relations_root));
  EXPECT_TRUE(f.page_call("project_map_relationship_clear", {{"workspaceId", "w1"}}).is_null());
  EXPECT_FALSE(fs::exists(relations_root));
  EXPECT_TRUE(fs::exists(map_root / "manifest.json"));  // the map store is another folder

  // raw_call hands back the answer text with its ok flag, which suits a call that is expected to
  // fail. The default of true makes an answer without the flag fail the check.
  auto unknown = json_of(f.raw_call("project_map_read", json_text(json{{"workspaceId", "ghost"}})));
  EXPECT_EQ(unknown.value("ok", true), false) << unknown;
}

// Here the program's own scan writes the artifacts, and the later reads are compared with the
// counts and run id the scan answered.
TEST(ProjectMapFromThePage, RelationshipScanOfARepository) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  GitRepo repo;
  const fs::path fixtures = fs::path(TOLVEX_SOURCE_DIR) / "tests/support/api_fixtures";
  // fs::copy creates each project's folder but not the folders above it, so "projects" has to
  // exist before the loop.
  fs::create_directories(repo.path() / "projects");
  for (const char* project : {"express", "fastapi", "spring"})
    fs::copy(fixtures / project, repo.path() / "projects" / project, fs::copy_options::recursive);
  // api.ts imports from ./http, the file written next, so the repository holds a link between two
  // files. The last edit of http.ts is then a change to a file the scan has recorded.
  repo.write("web/src/api.ts", "import { get } from \"./http\";\nexport const users = () => get(\"/users\");\n");
  repo.write("web/src/http.ts", "export function get(path: string) { return fetch(path); }\n");
  repo.commit_all("projects");
  types::WorkspaceEntry entry{.id = "w2", .name = "Scan Page", .path = repo.path().string()};
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) { map["w2"] = entry; });
  const std::string key = project_identity::project_storage_key(entry);

  json answer = f.page_call("project_map_relationship_scan", {{"workspaceId", "w2"}});
  const fs::path root = f.home.home() / ".tolvex" / "project-map-relations" / key;
  EXPECT_EQ(answer["storageKey"], key);
  EXPECT_EQ(answer["storageDir"], root.string());
  EXPECT_GT(answer["relationCount"].get<int>(), 0);
  EXPECT_GT(answer["apiEndpointCount"].get<int>(), 2);
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) written.insert(e.path().lexically_relative(root).generic_string());
  // Paths are gathered relative to the root from all subfolders, so the count covers the whole
  // artifact set. An artifact added to or dropped from the scan changes this number.
  EXPECT_EQ(written.size(), 21u);

  json read = f.page_call("project_map_relationship_read", {{"workspaceId", "w2"}});
  EXPECT_EQ(read["exists"], true);
  EXPECT_EQ(read["readErrors"], json::array());
  // The run id ties the stored manifest to this scan, and the sizes below show that the lists read
  // back are as long as the scan reported.
  EXPECT_EQ(read["manifest"]["scanRunId"], answer["scanRunId"]);
  EXPECT_EQ(read["files"].size(), answer["fileCount"]);
  EXPECT_EQ(read["relations"].size(), answer["relationCount"]);
  ASSERT_EQ(read["apiContracts"]["endpoints"].size(), answer["apiEndpointCount"]);
  std::set<std::string> sources;
  for (const auto& endpoint : read["apiContracts"]["endpoints"]) sources.insert(endpoint["sourceFile"]);
  // Source files are given relative to the workspace root with forward slashes, here through the
  // copied project's folder.
  EXPECT_TRUE(sources.contains("projects/express/users.js"));
  EXPECT_EQ(read["contextPack"]["apiContracts"]["endpointCount"], answer["apiEndpointCount"]);
  EXPECT_EQ(read["stale"]["isFresh"], true);

  repo.write("web/src/http.ts", "export function get(path: string) { return fetch(path, {}); }\n");
  read = f.page_call("project_map_relationship_read", {{"workspaceId", "w2"}});
  EXPECT_EQ(read["stale"]["isFresh"], false);
  // One edited file out of many leads to a suggestion of a partial refresh.
  EXPECT_EQ(read["stale"]["refreshSuggestion"]["mode"], "partial");
  EXPECT_EQ(read["contextPack"]["staleReason"],
            "Scanned file fingerprint changed after latest relationship scan: web/src/http.ts");

  // With options: the limit and the requested paths reach the scan.
  answer = f.page_call("project_map_relationship_scan",
                       {{"workspaceId", "w2"}, {"options", {{"maxFiles", 1}, {"paths", {"web"}}}}});
  // "web" holds two files, api.ts and http.ts. With maxFiles 1 one is scanned and the other
  // counted as ignored, while the files under "projects" are outside the requested path and add
  // nothing to either count.
  EXPECT_EQ(answer["fileCount"], 1);
  EXPECT_EQ(answer["ignoredCount"], 1);
  auto refused = json_of(f.raw_call("project_map_relationship_scan",
                                    json_text(json{{"workspaceId", "w2"}, {"options", {{"maxFiles", -1}}}})));
  EXPECT_EQ(refused.value("ok", true), false) << refused;

  // Remote mode changes nothing: the scan runs here on the program's own
  // workspaces, and an id only a daemon might know is not found.
  f.program->state()->app_settings.with([](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = "127.0.0.1:1";
  });
  // The limit is 2 where the last accepted scan had 1, so a count of 2 in the answer and in the
  // stored manifest can come only from a new scan, not from the artifacts already on disk.
  answer = f.page_call("project_map_relationship_scan", {{"workspaceId", "w2"}, {"options", {{"maxFiles", 2}}}});
  EXPECT_EQ(answer["fileCount"], 2);
  EXPECT_EQ(f.page_call("project_map_relationship_read", {{"workspaceId", "w2"}})["manifest"]["fileCount"], 2);
  auto unknown = json_of(f.raw_call("project_map_relationship_scan", json_text(json{{"workspaceId", "ghost"}})));
  EXPECT_EQ(unknown["error"], "Workspace not found: ghost") << unknown;

  // Clearing removes the root folder itself, not just the files in it.
  EXPECT_TRUE(f.page_call("project_map_relationship_clear", {{"workspaceId", "w2"}}).is_null());
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace tolvex::testing
