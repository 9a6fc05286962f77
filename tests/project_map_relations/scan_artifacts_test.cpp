// The whole scan against real folders: the twenty-one artifacts of a small
// workspace as text (pinned clock and run id), the answer's counts against
// what was written, and what a second, smaller scan leaves behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "project_identity/project_identity.h"
#include "project_map_relations/artifacts.h"
#include "project_map_relations/relation_resolution/relations.h"
#include "project_map_relations/scan.h"
#include "project_map_relations/stale.h"
#include "support/build_paths.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::project_map_relations {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

constexpr const char* kArtifacts[] = {
    "manifest.json",        "profile.json",           "runs/latest.json",          "scans/latest.json",
    "files/manifest.json",  "files/chunks-000.json",  "symbols/manifest.json",     "symbols/chunks-000.json",
    "relations/latest.json", "relations/by-file.json", "relations/by-type.json",    "modules/latest.json",
    "impact/latest.json",   "context-packs/latest.json", "api-contracts/latest.json", "api-contracts/manifest.json",
    "api-contracts/endpoints.json", "api-contracts/groups.json", "api-contracts/schemas.json",
    "api-contracts/chains.json", "repair/latest.json"};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

project_identity::StorageRoot root_in(const fs::path& base, const std::string& key) {
  return {.storage_key = key, .base = base, .below = fs::path("project-map-relations") / key};
}

ScanClock pinned() {
  return {.now = [] { return std::string("2026-03-15T09:05:01.5+00:00"); },
          .run_id = [] { return std::string("relationship-scan-00000000-0000-4000-8000-000000000001"); }};
}

// A front end talking to a native handler, a test and a style beside their
// component, a route, a README naming a file and the package manifest.
void write_small_project(const testing::TempDir& dir) {
  dir.write("package.json", "{\n  \"name\": \"demo\",\n  \"dependencies\": {\"express\": \"4\"}\n}\n");
  dir.write("README.md", "# Demo\nStart at src/App.tsx and server/users.js.\n");
  dir.write("src/App.tsx",
            "import { Button } from \"./Button\";\n"
            "export function App() {\n  invoke(\"load_users\");\n  return <Button />;\n}\n");
  dir.write("src/Button.tsx", "import \"./Button.css\";\nexport function Button() {\n  return null;\n}\n");
  dir.write("src/Button.test.tsx", "import { Button } from \"./Button\";\ntest(\"renders\", () => Button());\n");
  dir.write("src/Button.css", ".button { color: red; }\n");
  dir.write("src-tauri/src/main.rs", "#[tauri::command]\nfn load_users() -> Vec<String> {\n    vec![]\n}\n");
  dir.write("server/users.js", read_text(fs::path(TOLVEX_SOURCE_DIR) / "tests/support/api_fixtures/express/users.js"));
}

TEST(ScanArtifacts, SmallProjectAsGoldenText) {
  testing::TempDir work("tolvex-scan-golden");
  testing::TempDir store("tolvex-scan-store");
  write_small_project(work);
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Demo", .path = work.path().string()};
  auto root = root_in(store.path(), "demo-0000abcd");
  auto answer = scan_workspace(entry, root, {.changed_files = std::vector<std::string>{"src/Button.tsx"}}, pinned());
  ASSERT_TRUE(answer) << answer.error();

  const fs::path golden = fs::path(TOLVEX_SOURCE_DIR) / "tests/project_map_relations/golden_scan";
  const bool update = std::getenv("TOLVEX_UPDATE_GOLDEN") != nullptr;
  for (const char* rel : kArtifacts) {
    std::string text = read_text(root.path() / rel);
    replace_all(text, work.path().string(), "<workspace>");
    if (update) {
      fs::create_directories((golden / rel).parent_path());
      std::ofstream(golden / rel, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, read_text(golden / rel)) << rel;
  }
  EXPECT_FALSE(fs::exists(root.path() / "backups"));  // nothing to back up yet

  EXPECT_EQ(json_of(testing::json_text(json_of(types::to_answer_form(*answer)))),
            (json{{"storageKey", "demo-0000abcd"},
                  {"storageDir", root.path().string()},
                  {"scanRunId", "relationship-scan-00000000-0000-4000-8000-000000000001"},
                  {"generatedAt", "2026-03-15T09:05:01.5+00:00"},
                  {"scannedRoot", work.path().string()},
                  {"fileCount", 8},
                  {"relationCount", json_of(read_text(root.path() / "relations/latest.json")).size()},
                  {"apiEndpointCount", json_of(read_text(root.path() / "api-contracts/endpoints.json")).size()},
                  {"apiGroupCount", json_of(read_text(root.path() / "api-contracts/groups.json")).size()},
                  {"ignoredCount", 0},
                  {"repairIssueCount",
                   json_of(read_text(root.path() / "repair/latest.json"))["issues"].size()}}));
}

// Repeated findings: a file importing the same module twice, and a second
// path that differs only in letter case (so it shares the first one's id).
// Each repeat is one issue that names its own file's path, written exactly as
// the generic writer writes the same objects.
TEST(ScanArtifacts, RepeatedFindingsBecomeRepairIssues) {
  testing::TempDir work("tolvex-scan-repeats");
  testing::TempDir store("tolvex-scan-store");
  work.write("A.ts", "import { b } from \"./b\";\nimport { b } from \"./b\";\n");
  work.write("a.ts", "import { b } from \"./b\";\n");
  work.write("b.ts", "export const b = 1;\n");
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Repeats", .path = work.path().string()};
  auto root = root_in(store.path(), "repeats-0000abcd");
  auto answer = scan_workspace(entry, root, {}, pinned());
  ASSERT_TRUE(answer) << answer.error();

  const std::string importer = stable_file_id("a.ts");
  ASSERT_EQ(importer, stable_file_id("A.ts"));
  const std::string relation = relation_id(importer, stable_file_id("b.ts"), "imports");
  auto issue = [&](const char* path) {
    return json{{"action", "quarantined"},
                {"fileId", importer},
                {"id", "repair-" + relation.substr(4)},
                {"kind", "duplicate-relation"},
                {"message", "Duplicate deterministic relationship was quarantined."},
                {"path", path},
                {"relationId", relation},
                {"severity", "info"}};
  };
  json expected{{"generatedAt", "2026-03-15T09:05:01.5+00:00"},
                {"issues", json::array({issue("A.ts"), issue("a.ts")})},
                {"schemaVersion", 1}};
  EXPECT_EQ(read_text(root.path() / "repair/latest.json"), types::write_json(expected, types::JsonForm::File));
  EXPECT_EQ(answer->repair_issue_count, 2u);
  EXPECT_EQ(answer->relation_count, 2u);  // the import, kept once, and b.ts's export
}

// Long lists are written in runs side by side and joined: thousands of files
// each repeating an import give a file list, a relation list and a repair
// list long enough for that, and each text is the one a single writer makes.
TEST(ScanArtifacts, LongListsAreWrittenAsOneWriterWould) {
  testing::TempDir work("tolvex-scan-long");
  testing::TempDir store("tolvex-scan-store");
  constexpr int kFiles = 4500;
  work.write("b.ts", "export const b = 1;\n");
  for (int i = 0; i < kFiles; ++i)
    work.write("m/f" + std::to_string(i) + ".ts", "import { b } from \"../b\";\nimport { b } from \"../b\";\n");
  // Names whose issues need escapes: a quote, a tab, a direction override.
  const std::vector<std::string> odd = {"m/q\"uote.ts", "m/tab\there.ts", "m/\u202Eevil.ts"};
  for (const auto& name : odd) work.write(name, "import { b } from \"../b\";\nimport { b } from \"../b\";\n");
  const std::size_t duplicates = kFiles + odd.size();
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Long", .path = work.path().string()};
  auto root = root_in(store.path(), "long-0000abcd");
  auto answer = scan_workspace(entry, root, {}, pinned());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->file_count, duplicates + 1u);
  ASSERT_EQ(answer->repair_issue_count, static_cast<std::uint64_t>(duplicates));
  ASSERT_GT(answer->relation_count, static_cast<std::uint64_t>(kFiles));

  auto relations =
      types::record_from_json_text<std::vector<FileRelation>>(read_text(root.path() / "relations/latest.json"));
  ASSERT_TRUE(relations) << relations.error();
  EXPECT_EQ(read_text(root.path() / "relations/latest.json"),
            types::to_file_form(std::span<const FileRelation>(*relations)));
  auto files = types::record_from_json_text<std::vector<project_map_api_contracts::ScannedFile>>(
      read_text(root.path() / "files/chunks-000.json"));
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(read_text(root.path() / "files/chunks-000.json"),
            types::to_file_form(std::span<const project_map_api_contracts::ScannedFile>(*files)));

  // The issues in file order, each naming its own file.
  json repair = json_of(read_text(root.path() / "repair/latest.json"));
  ASSERT_EQ(repair["issues"].size(), duplicates);
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < files->size(); ++i) position[(*files)[i].path] = i;
  std::vector<std::size_t> order;
  for (const auto& issue : repair["issues"]) order.push_back(position.at(issue["path"].get<std::string>()));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), order.size());
  EXPECT_EQ(read_text(root.path() / "repair/latest.json"), types::write_json(repair, types::JsonForm::File));
  for (const auto& name : odd) EXPECT_TRUE(position.contains(name)) << name;
}

// A second scan backs the first one up, drops chunk files a larger snapshot
// left, and records the requested paths and changed files it was given.
TEST(ScanArtifacts, RescanBacksUpAndReplaces) {
  testing::GitRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("src/b.ts", "import { a } from \"./a\";\n");
  repo.write("docs/notes.md", "x\n");
  const std::string head = repo.commit_all("first");
  testing::TempDir store("tolvex-scan-store");
  types::WorkspaceEntry entry{.id = "ws-2", .name = "Repo", .path = repo.path().string()};
  auto root = root_in(store.path(), "repo-00000001");

  ASSERT_TRUE(scan_workspace(entry, root, {}));
  store.write("project-map-relations/repo-00000001/files/chunks-001.json", "[]");
  store.write("project-map-relations/repo-00000001/symbols/chunks-007.json", "[]");
  // A clock that moves on each time it is read: the run's end is when the
  // artifacts were built, not a copy of its start.
  int ticks = 0;
  ScanClock ticking{.now = [&] { return "2026-03-15T09:05:" + std::to_string(10 + ticks++) + "+00:00"; }};
  auto second = scan_workspace(
      entry, root,
      {.max_files = 1, .include_ignored_hints = true, .paths = std::vector<std::string>{" src\\ ", "/etc", ".."},
       .changed_files = std::vector<std::string>{"./src//a.ts", "a/../../b"}},
      ticking);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->file_count, 1u);
  EXPECT_EQ(second->ignored_count, 1u);
  EXPECT_FALSE(fs::exists(root.path() / "files/chunks-001.json"));
  EXPECT_FALSE(fs::exists(root.path() / "symbols/chunks-007.json"));
  ASSERT_TRUE(fs::is_directory(root.path() / "backups"));
  auto backup = fs::directory_iterator(root.path() / "backups")->path();
  EXPECT_EQ(json_of(read_text(backup / "manifest.json"))["fileCount"], 3);
  EXPECT_FALSE(fs::exists(backup / "files/chunks-000.json"));

  json manifest = json_of(read_text(root.path() / "manifest.json"));
  EXPECT_EQ(manifest["gitCommitHash"], head);
  EXPECT_EQ(manifest["gitCommonRoot"], fs::canonical(repo.path()).string());
  EXPECT_EQ(manifest["fileCount"], 1);
  json scan = json_of(read_text(root.path() / "scans/latest.json"));
  EXPECT_EQ(scan["options"],
            (json{{"changedFiles", {"src/a.ts"}}, {"maxFiles", 1}, {"requestedPaths", {"src"}}}));
  EXPECT_EQ(scan["ignored"][0]["path"], "src/b.ts");
  json impact = json_of(read_text(root.path() / "impact/latest.json"));
  EXPECT_EQ(impact["inputFiles"], json::array({"src/a.ts"}));
  json run = json_of(read_text(root.path() / "runs/latest.json"));
  EXPECT_EQ(run["startedAt"], "2026-03-15T09:05:10+00:00");
  EXPECT_EQ(run["startedAt"], manifest["generatedAt"]);
  EXPECT_NE(run["completedAt"], run["startedAt"]);
  EXPECT_GT(run["completedAt"].get<std::string>(), run["startedAt"].get<std::string>());

  types::WorkspaceEntry gone{.id = "ws-3", .name = "Gone", .path = (repo.path() / "missing").string()};
  auto refused = scan_workspace(gone, root, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project map relationship scan root is not a directory: " + gone.path);
}

// Freshness of a real scan: an edit is a partial refresh, a new file alone a
// warning, a commit a full one; 41 edits meet the caps.
TEST(ScanArtifacts, FreshnessAfterEditsAndCommits) {
  testing::GitRepo repo;
  for (int i = 0; i < 41; ++i) repo.write("src/f" + std::to_string(100 + i) + ".ts", "export const x = 1;\n");
  repo.commit_all("first");
  testing::TempDir store("tolvex-scan-store");
  types::WorkspaceEntry entry{.id = "ws-4", .name = "Fresh", .path = repo.path().string()};
  auto root = root_in(store.path(), "fresh-00000001");
  ASSERT_TRUE(scan_workspace(entry, root, {}));
  auto stale_now = [&] {
    return summarize_relationship_stale_state(repo.path(), repo.path(), json_of(read_text(root.path() / "manifest.json")),
                                              json_of(read_text(root.path() / "files/chunks-000.json")));
  };
  EXPECT_EQ(stale_now()["isFresh"], true);

  repo.write("new.ts", "x\n");
  json untracked = stale_now();
  EXPECT_EQ(untracked["isFresh"], true);
  EXPECT_EQ(untracked["reasons"][0]["kind"], "scan-scope-warning");

  repo.write("src/f100.ts", "export const x = 2;\n");
  json edited = stale_now();
  EXPECT_EQ(edited["isFresh"], false);
  EXPECT_EQ(edited["reasons"][0]["kind"], "fingerprint-changed");
  EXPECT_EQ(edited["refreshSuggestion"]["mode"], "full");  // new.ts lies outside the scan
  fs::remove(repo.path() / "new.ts");
  EXPECT_EQ(stale_now()["refreshSuggestion"]["mode"], "partial");

  for (int i = 0; i < 41; ++i) repo.write("src/f" + std::to_string(100 + i) + ".ts", "export const x = 3;\n");
  json many = stale_now();
  EXPECT_EQ(many["reasons"].size(), 40u);
  EXPECT_EQ(many["staleFileCount"], 41);
  EXPECT_EQ(many["refreshSuggestion"]["changedFiles"].size(), 41u);

  repo.commit_all("second");
  json committed = stale_now();
  EXPECT_EQ(committed["reasons"][0]["kind"], "git-commit-changed");
  EXPECT_EQ(committed["refreshSuggestion"]["mode"], "full");
  EXPECT_EQ(committed["staleFileCount"], 0);
  // The pack on disk never carries the stale members.
  EXPECT_FALSE(json_of(read_text(root.path() / "context-packs/latest.json")).contains("staleReason"));
}

}  // namespace
}  // namespace tolvex::project_map_relations
