/*
 * Drives the project map's read and write commands through a dispatcher, with no program or page
 * around them. The fixture puts one workspace into a shared map, binds the commands to that map,
 * and works out the storage key and global root that answers are checked against. Tests send
 * batches as JSON, read them back by command, and look into the folders for what an answer does
 * not show, such as backups, lock files and link targets. An accepted batch needs a manifest.json
 * whose storageKey matches the workspace's key, so the helpers build manifests from that key. The
 * path rules are tested directly on the validator.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/file_io.h"
#include "project_identity/project_identity.h"
#include "project_map/commands.h"
#include "project_map/roots.h"
#include "project_map/snapshot_store.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::project_map {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lists files and folders alike, as paths relative to dir with forward slashes. Opening a folder
// that does not exist sets ec and yields the end iterator, so the result is then an empty set and
// not an exception.
std::set<std::string> tree_of(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), dir).generic_string());
  return out;
}

// A file that cannot be read gives the text "<missing>", so a comparison with the expected content
// fails with a readable message.
std::string slurp(const fs::path& file) { return core::read_file_bytes(file).value_or("<missing>"); }

// Members are initialised in the order they are declared, and the order matters: home stands
// before root, which asks app_home_dir for its path, workspace before entry, which takes its path,
// and entry before key. Moving one of them can leave another built from something not yet set.
struct ProjectMapTest : ::testing::Test {
  testing::TempHome home;
  testing::TempDir workspace{"tolvex-map-ws"};
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Map Proj", .path = workspace.path().string()};
  std::string key = project_identity::project_storage_key(entry);
  fs::path root = app_paths::app_home_dir().value() / "project-map" / key;
  std::shared_ptr<workspaces::SharedWorkspaceMap> map = std::make_shared<workspaces::SharedWorkspaceMap>();
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  ProjectMapTest() {
    // The entry must be in the map for "ws-1" to be found. The commands were given the shared
    // pointer, so the fixture and the handlers look at the same map.
    map->with([&](storage::WorkspaceMap& m) { m[entry.id] = entry; });
    command_registry::Binder binder;
    EXPECT_TRUE(register_project_map(binder, ProjectMapDeps{map}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    // The registry is moved into the dispatcher, so all bindings have to be added before this
    // line.
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }

  std::string manifest(const std::string& storage_key) const {
    return R"({"storageKey":")" + storage_key + R"(","version":1})";
  }
  command_registry::CommandAnswer write(const json& files, bool backup = false,
                                        std::optional<std::string> mode = std::nullopt) {
    // storageMode is left out of the arguments unless a mode is given, which lets tests tell the
    // default apart from an explicit or empty mode.
    json args = {{"workspaceId", "ws-1"}, {"files", files}, {"createBackup", backup}};
    if (mode) args["storageMode"] = *mode;
    return testing::call_command(*dispatcher, "project_map_write_snapshot", args);
  }
  std::string write_error(const json& files) {
    auto answer = write(files);
    // The streamed text is evaluated only when the check fails, which is when the answer holds a
    // value. The same holds for answer.error() in read().
    EXPECT_FALSE(answer) << answer->text();
    return answer ? "" : std::string(answer.error());
  }
  json read(std::optional<std::string> mode = std::nullopt) {
    json args = {{"workspaceId", "ws-1"}};
    if (mode) args["storageMode"] = *mode;
    auto answer = testing::call_command(*dispatcher, "project_map_read", args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? testing::json_of(answer->text()) : json();
  }
};

// The table has three kinds of row: a path with its normalised form, a path refused with its own
// message, and a path alone, refused with the default message. Trimming, backslashes, "." segments
// and a trailing slash are normalised, as in "runs/./run-1.json" to "runs/run-1.json". A leading
// "./" or "/" and any ".." are refused. Letter case counts, the reserved name "con" is refused
// even before ".backup", and a run name may have 64 characters but not 65.
TEST_F(ProjectMapTest, PathContract) {
  struct Case {
    std::string path;
    std::optional<std::string> accepted;  // nullopt: refused with `error`
    std::string error = "Project map write path is outside the allowed contract.";
  } cases[] = {
      {" manifest.json ", "manifest.json"},
      {"manifest.json/", "manifest.json"},
      {"lenses\\api\\nodes.json", "lenses/api/nodes.json"},
      {"runs/./run-1.json", "runs/run-1.json"},
      {"memory-ingestion/processed.json", "memory-ingestion/processed.json"},
      {"diagrams/overview.md.md", "diagrams/overview.md.md"},
      {"runs/" + std::string(64, 'a') + ".json", "runs/" + std::string(64, 'a') + ".json"},
      {"   ", std::nullopt, "Project map relative path cannot be empty."},
      {"./manifest.json", std::nullopt, "Invalid project map relative path."},
      {"/manifest.json", std::nullopt, "Invalid project map relative path."},
      {"runs/../manifest.json", std::nullopt, "Invalid project map relative path."},
      {"Manifest.json"},
      {"lenses/manifest.JSON"},
      {"runs/Run-1.json"},
      {"runs/-x.json"},
      {"runs/x_.json"},
      {"runs/.json"},
      {"runs/con.json"},
      {"runs/con.backup.json"},
      {"runs/" + std::string(65, 'a') + ".json"},
      {"diagrams/.md"},
      {"lenses/api/other.json"},
      {"lenses/nodes.json"},
      {"notes.json"},
  };
  for (const auto& c : cases) {
    auto got = validate_relative_project_map_path(c.path);
    if (c.accepted) {
      // value_or evaluates its argument even when the path was accepted, so the inner test on got
      // is needed: error() may be asked for only when there is one.
      EXPECT_EQ(got.value_or("<refused: " + (got ? "" : got.error()) + ">"), *c.accepted) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error) << c.path;
    }
  }
}

TEST_F(ProjectMapTest, FreshReadCreatesNothing) {
  json got = read();
  // The whole answer is compared, so the shape of an empty map is fixed here: single documents are
  // null, while the collections keyed by name are empty objects.
  EXPECT_EQ(got, testing::json_of(R"({"storageKey":")" + key + R"(","storageDir":")" + root.string() +
                                  R"(","exists":false,"manifest":null,"profile":null,"lenses":null,"lensNodes":{},)"
                                  R"("viewState":null,"settings":null,"cursor":null,"processed":null,"candidates":{},)"
                                  R"("evidence":{},"runs":{},"diagrams":null,"relations":null})"));
  // The parent is the project-map folder, so the read did not even create the level above the key.
  EXPECT_FALSE(fs::exists(root.parent_path()));
}

TEST_F(ProjectMapTest, WriteReadRoundTripWithBackup) {
  // The first batch sets the state that the second one must back up: an old profile and a
  // manifest.
  ASSERT_TRUE(write(json::array({json{{"relativePath", "profile.json"}, {"content", R"({"name":"old"})"}},
                                 json{{"relativePath", "manifest.json"}, {"content", manifest(key)}}})));
  // The second batch: array form, a key with blanks around it, every kind of document.
  ASSERT_TRUE(write(json::array({json::array({"manifest.json", manifest("  " + key + " ")}),
                                 json{{"relativePath", "profile.json"}, {"content", "{ \"name\" : \"new\" }"}},
                                 json{{"relativePath", "lenses/api/nodes.json"}, {"content", "[1]"}},
                                 json{{"relativePath", "runs/run-1.json"}, {"content", R"({"r":1})"}},
                                 json{{"relativePath", "runs/bad.json"}, {"content", "not json"}},
                                 json{{"relativePath", "diagrams/overview.md"}, {"content", "# map"}},
                                 json{{"relativePath", "memory-ingestion/cursor.json"}, {"content", "7"}}}),
                    true));
  // The stored text keeps its odd spacing, so documents are not parsed and written out again on
  // the way to disk.
  EXPECT_EQ(slurp(root / "profile.json"), "{ \"name\" : \"new\" }");  // byte for byte
  json got = read();
  EXPECT_EQ(got["exists"], true);
  EXPECT_EQ(got["profile"], testing::json_of(R"({"name":"new"})"));
  EXPECT_EQ(got["lensNodes"], testing::json_of(R"({"api":[1]})"));
  // runs/bad.json was accepted and written, yet it is missing here: a run document that does not
  // parse is left out and the rest of the read goes on.
  EXPECT_EQ(got["runs"], testing::json_of(R"({"run-1":{"r":1}})"));
  EXPECT_EQ(got["cursor"], 7);

  // The backup holds the state before the batch: the old profile and manifest only.
  std::set<std::string> backups;
  for (const auto& e : fs::directory_iterator(root / "backups")) backups.insert(e.path().filename().string());
  ASSERT_EQ(backups.size(), 1U);
  fs::path backup = root / "backups" / *backups.begin();
  // The lens, run, diagram and cursor files were new in the second batch, so finding any of them
  // here would mean the copy was taken after the writes had begun.
  EXPECT_EQ(tree_of(backup), (std::set<std::string>{"manifest.json", "profile.json"}));
  EXPECT_EQ(slurp(backup / "profile.json"), R"({"name":"old"})");
  // No lock file outlives a write.
  for (const auto& p : tree_of(root.parent_path())) EXPECT_FALSE(p.ends_with(".lock")) << p;
}

// A batch that fails part way (a file where its folder should be) leaves no
// manifest, so the read says no snapshot instead of the old manifest over
// the new files; the backup keeps the old one.
TEST_F(ProjectMapTest, BatchFailingPartWayReadsAsNoSnapshot) {
  ASSERT_TRUE(write(json::array({json{{"relativePath", "manifest.json"}, {"content", manifest(key)}},
                                 json{{"relativePath", "profile.json"}, {"content", R"({"p":1})"}}})));
  // A plain file named "runs" makes it impossible to create runs/run-1.json, which forces a
  // failure after the path and manifest checks have passed.
  ASSERT_TRUE(core::write_string_atomically(root / "runs", "a file where a folder should be"));
  auto failed = write(json::array({json{{"relativePath", "manifest.json"}, {"content", manifest(key)}},
                                   json{{"relativePath", "profile.json"}, {"content", R"({"p":2})"}},
                                   json{{"relativePath", "runs/run-1.json"}, {"content", "{}"}}}),
                      true);
  ASSERT_FALSE(failed);
  json got = read();
  EXPECT_EQ(got["exists"], false);
  EXPECT_TRUE(got["manifest"].is_null());
  // The new profile stays on disk, so a failed batch is not rolled back. The missing manifest is
  // what marks the mixture as no snapshot.
  EXPECT_EQ(got["profile"], testing::json_of(R"({"p":2})"));  // written before the failure
  auto backup = fs::directory_iterator(root / "backups")->path();
  EXPECT_EQ(slurp(backup / "manifest.json"), manifest(key));
}

// Each row is refused for the content of its batch: no files, no manifest, a manifest that does
// not parse, a storageKey that is a number, another workspace's key, and a bad path. The number 7
// is reported as a missing key, not converted to text.
TEST_F(ProjectMapTest, RefusedBatchesWriteNothing) {
  struct Case {
    json files;
    std::string error;
  } cases[] = {
      {json::array(), "Project map snapshot is missing manifest.json."},
      {json::array({json{{"relativePath", "profile.json"}, {"content", "{}"}}}),
       "Project map snapshot is missing manifest.json."},
      {json::array({json{{"relativePath", "manifest.json"}, {"content", "{oops"}}}),
       "Failed to parse project map manifest: "},
      {json::array({json{{"relativePath", "manifest.json"}, {"content", R"({"storageKey":7})"}}}),
       "Project map manifest is missing storageKey."},
      {json::array({json{{"relativePath", "manifest.json"}, {"content", manifest("other-00000000")}}}),
       "Project map manifest ownership mismatch: expected " + key + ", received other-00000000."},
      // An invalid path after a matching manifest still stops the batch first.
      {json::array({json{{"relativePath", "manifest.json"}, {"content", manifest(key)}},
                    json{{"relativePath", "../x.json"}, {"content", "{}"}}}),
       "Invalid project map relative path."},
  };
  for (const auto& c : cases) {
    // Only the start is compared because the parse failure goes on with the parser's own words
    // after the colon.
    EXPECT_TRUE(write_error(c.files).starts_with(c.error)) << write_error(c.files);
    // All rows share one fixture, so a folder created by one refusal would also fail the rows
    // after it.
    EXPECT_FALSE(fs::exists(root.parent_path())) << c.error;
  }
}

TEST_F(ProjectMapTest, WorkspaceAndStorageModes) {
  auto ask = [&](const json& args) { return testing::call_command(*dispatcher, "project_map_read", args); };
  auto missing = ask({{"workspaceId", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Workspace not found: nope");
  // Modes ignore letter case, as the reads below show, but blanks are not trimmed, unlike in
  // document paths. An empty string is refused and does not count as leaving the mode out.
  for (std::string mode : {"", " global", "local"}) {
    auto refused = ask({{"workspaceId", "ws-1"}, {"storageMode", mode}});
    ASSERT_FALSE(refused) << mode;
    EXPECT_EQ(refused.error(), "Invalid project map storage mode: " + mode);
  }
  EXPECT_EQ(read("GLOBAL")["storageDir"], root.string());
  EXPECT_EQ(read("Project")["storageDir"], (workspace.path() / ".tolvex" / "project-map" / key).string());

  ASSERT_TRUE(write(json::array({json{{"relativePath", "manifest.json"}, {"content", manifest(key)}}}), false,
                    "project"));
  EXPECT_TRUE(fs::is_regular_file(workspace.path() / ".tolvex" / "project-map" / key / "manifest.json"));
  // Without a mode the read goes to the global root, where nothing has been written.
  EXPECT_EQ(read()["exists"], false);  // the global root is another folder
}

// A workspace whose ".tolvex" (or map folder, or a document) is a link must
// not carry a write outside it.
TEST_F(ProjectMapTest, LinksNeverCarryWritesOutside) {
  testing::TempDir outside{"tolvex-map-outside"};
  const fs::path local = workspace.path() / ".tolvex";
  // The batch has a document in the root and one in a subfolder, so the same batch can meet a link
  // at each level tried below.
  auto batch = json::array({json{{"relativePath", "manifest.json"}, {"content", manifest(key)}},
                            json{{"relativePath", "runs/a.json"}, {"content", "{}"}}});

  // First level: ".tolvex" itself is the link, so the whole storage root would land in the outside
  // folder.
  fs::create_directory_symlink(outside.path(), local);
  auto refused = write(batch, false, "project");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project map write escaped the storage root.");
  EXPECT_TRUE(tree_of(outside.path()).empty());

  // The key's own folder a link: refused, and the read does not look through it.
  fs::remove(local);
  // fs::remove took away the link and not the folder it points to. A real ".tolvex" now stands in
  // its place, so the next link sits one level deeper.
  fs::create_directories(local / "project-map");
  // The planted manifest has the right key, so a read that followed the link would report a
  // snapshot. That makes the false below proof that the link was not followed.
  outside.write("manifest.json", manifest(key));
  fs::create_directory_symlink(outside.path(), local / "project-map" / key);
  refused = write(batch, false, "project");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project map write escaped the storage root.");
  EXPECT_EQ(read("project")["exists"], false);
  EXPECT_EQ(tree_of(outside.path()), (std::set<std::string>{"manifest.json"}));
  // Cleared so that the next check can again expect an empty outside folder.
  fs::remove(outside.path() / "manifest.json");

  fs::remove(local / "project-map" / key);
  fs::create_directories(local / "project-map" / key);
  // Now the key's folder is real and just "runs" is a link, so a check of the root alone would not
  // catch it.
  fs::create_directory_symlink(outside.path(), local / "project-map" / key / "runs");
  refused = write(batch, false, "project");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Project map write escaped the storage root.");
  EXPECT_TRUE(tree_of(outside.path()).empty());

  // A link at a document's own name is replaced, its target left alone.
  fs::remove(local / "project-map" / key / "runs");
  outside.write("secret.json", "keep");
  fs::create_symlink(outside.path() / "secret.json", local / "project-map" / key / "manifest.json");
  // The batch passes this time: "runs" is no longer a link and gets created as a normal folder,
  // and the link at manifest.json gives way to a regular file.
  ASSERT_TRUE(write(batch, false, "project"));
  EXPECT_EQ(slurp(outside.path() / "secret.json"), "keep");
  EXPECT_FALSE(fs::is_symlink(local / "project-map" / key / "manifest.json"));
}

}  // namespace
}  // namespace tolvex::project_map
