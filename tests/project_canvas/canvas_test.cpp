/*
 * Drives the project canvas read, write, trash and compact commands through a dispatcher and
 * checks their answers, error texts and the files they leave on disk. The fixture puts workspace
 * ws-1 into a shared map, binds the commands with a link whose remote flag a test can flip, and
 * works out the project's storage folder as root. Tests mix commands with files placed straight
 * into root or the workspace, which sets up states such as overlong, undecodable or aged files.
 * The file name rules and the index synthesis are also tested by calling the storage functions
 * directly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/deadline.h"
#include "project_canvas/commands.h"
#include "project_canvas/index.h"
#include "project_canvas/storage.h"
#include "project_identity/project_identity.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::project_canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The error_code form gives an empty set for a missing folder instead of throwing. Files, folders
// and links are listed alike.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// One hour is well past the ten-minute grace that the Compaction test sets, so the file counts as
// old there.
void age(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The members are built in the order they are declared, and the order matters: entry takes its
// path from workspace, and root needs the temporary home in place and the finished entry. Moving
// root up would read members that do not exist yet.
struct ProjectCanvasTest : ::testing::Test {
  testing::TempHome home;
  testing::TempDir workspace{"tolvex-canvas-ws"};
  types::WorkspaceEntry entry{.id = "ws-1", .name = "Canvas Proj", .path = workspace.path().string()};
  // Only a path: the folder is not created here, and NoLegacyFolderWritesNothing depends on that.
  fs::path root = app_paths::app_home_dir().value() / "project-canvas" / project_identity::project_storage_key(entry);
  std::shared_ptr<workspaces::SharedWorkspaceMap> map = std::make_shared<workspaces::SharedWorkspaceMap>();
  std::shared_ptr<std::atomic<bool>> remote = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  ProjectCanvasTest() {
    map->with([&](storage::WorkspaceMap& m) { m[entry.id] = entry; });
    command_registry::RemoteLink link;
    // Holds its own share of the flag and reads it at each call, so a test can switch modes after
    // the commands are bound.
    link.active = [flag = remote] { return flag->load(); };
    // A command that went over the link would fail with this text, so the other error texts
    // expected below also show that the link was not used.
    link.call = [](std::string_view, const json&) -> Result<json> { return Err("no daemon here"); };
    // The order is fixed: the commands go into the binder, the bindings into the registry, and the
    // registry is then moved into the dispatcher and must not be used afterwards.
    command_registry::Binder binder;
    EXPECT_TRUE(register_project_canvas(binder, ProjectCanvasDeps{map, link}));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }

  command_registry::CommandAnswer call(const std::string& name, const json& args) {
    return testing::call_command(*dispatcher, name, args);
  }
  // For calls that must be refused. An unexpected success fails the test and returns an empty
  // string, so comparing it with the expected text fails too.
  std::string err(const std::string& name, const json& args) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer) << name << " answered " << (answer ? answer->text() : "");
    return answer ? "" : std::string(answer.error());
  }
  // For calls that must succeed. It returns the raw answer, so a test can compare it character by
  // character.
  std::string text(const std::string& name, const json& args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    return answer ? answer->text() : "";
  }
  // The result holds the file's text as a string under "content"; a caller that wants the JSON
  // inside has to parse that once more.
  json read(const std::string& path) {
    return testing::json_of(text("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", path}}));
  }
  void write(const std::string& path, const std::string& content) {
    EXPECT_EQ(text("project_canvas_write_file", {{"workspaceId", "ws-1"}, {"path", path}, {"content", content}}),
              "null");
  }
  // Builds a small canvas document. The extra text goes in just before the closing brace, so it
  // must begin with a comma. Nothing is escaped: a quote or backslash in id or updated would break
  // the JSON.
  static std::string doc(const std::string& id, const std::string& updated, const std::string& extra = "") {
    return R"({"kind":"intent-canvas","id":")" + id + R"(","title":"T )" + id + R"(","updatedAt":")" + updated +
           "\"" + extra + "}";
  }
};

// The accepted rows are the index and names with the exact canvas- prefix and lower-case suffix;
// the part between may even be empty. A blank, a separator, a drive colon or a double dot inside
// the name gets it refused.
TEST_F(ProjectCanvasTest, FileNames) {
  struct Case {
    std::string requested;
    // The name that comes back, which can differ from the request: " index.json " returns trimmed.
    // nullopt means refused.
    std::optional<std::string> accepted;
  } cases[] = {
      {"index.json", "index.json"},
      {" index.json ", "index.json"},
      {"canvas-a1.intent-canvas.json", "canvas-a1.intent-canvas.json"},
      {"canvas-.intent-canvas.json", "canvas-.intent-canvas.json"},
      {"Index.json", std::nullopt},
      {"notes.json", std::nullopt},
      {"canvas-a b.intent-canvas.json", std::nullopt},
      {"canvas-a.intent-canvas.JSON", std::nullopt},
      {"sub/canvas-a.intent-canvas.json", std::nullopt},
      {"sub\\canvas-a.intent-canvas.json", std::nullopt},
      {"C:canvas-a.intent-canvas.json", std::nullopt},
      {"canvas-..x.intent-canvas.json", std::nullopt},
      {"/index.json", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"nul.intent-canvas.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = validate_project_canvas_file_path(c.requested);
    if (c.accepted) {
      // A wrongly refused name shows up as a readable mismatch instead of an access to a missing
      // value.
      EXPECT_EQ(got.value_or("<refused>"), *c.accepted) << c.requested;
    } else {
      ASSERT_FALSE(got) << c.requested;
      EXPECT_EQ(got.error(), "Invalid Project Canvas file path.");
    }
  }
  // The index passes the path check but is no document, so the two checks cannot stand in for each
  // other.
  EXPECT_TRUE(is_project_canvas_document_filename("canvas-a.intent-canvas.json"));
  EXPECT_FALSE(is_project_canvas_document_filename("index.json"));
}

TEST_F(ProjectCanvasTest, ReadWriteAndSizeLimits) {
  // The message repeats the path as it was asked for, leading blank included, hence the two blanks
  // after the colon.
  EXPECT_EQ(err("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", " index.json"}}),
            "Project Canvas file not found:  index.json");
  write("index.json", R"({"canvases":[],"version":1})");
  EXPECT_EQ(read("index.json"), json::parse(R"({"content":"{\"canvases\":[],\"version\":1}","truncated":false})"));
  // The set is exact, so the write may leave no temporary or lock file behind.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"index.json"}));
  // A missing document gets the system's open error, while a missing index has a message of its
  // own.
  EXPECT_TRUE(err("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", "canvas-x.intent-canvas.json"}})
                  .starts_with("Failed to open Project Canvas file: No such file"));

  // The limit is inclusive: exactly this many bytes can be written and read back whole, and one
  // more is refused.
  std::string exact(kMaxCanvasFileBytes, 'a');
  write("canvas-big.intent-canvas.json", exact);
  json whole = read("canvas-big.intent-canvas.json");
  EXPECT_EQ(whole["truncated"], false);
  EXPECT_EQ(whole["content"].get<std::string>().size(), kMaxCanvasFileBytes);
  EXPECT_EQ(err("project_canvas_write_file",
                {{"workspaceId", "ws-1"}, {"path", "canvas-big.intent-canvas.json"}, {"content", exact + "b"}}),
            "Project Canvas file content exceeds maximum allowed size.");

  // Longer on disk, with a four-byte character across the cut: cut back to
  // the last whole character.
  testing::write_file(root / "canvas-long.intent-canvas.json",
                      std::string(kMaxCanvasFileBytes - 2, 'a') + "\U0001F600" + "tail");
  // The character starts at limit - 2 and needs four bytes, of which only two fit. Both are
  // dropped, so the content is two bytes shorter than the limit.
  json cut = read("canvas-long.intent-canvas.json");
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["content"].get<std::string>(), std::string(kMaxCanvasFileBytes - 2, 'a'));
  // A bad byte in the middle of the text is an error, whereas a character split by the cut is
  // merely dropped.
  testing::write_file(root / "canvas-bad.intent-canvas.json", "ok \xFF no");
  EXPECT_TRUE(err("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", "canvas-bad.intent-canvas.json"}})
                  .starts_with("Failed to decode Project Canvas file as UTF-8: "));
}

TEST_F(ProjectCanvasTest, RefusalsComeFirst) {
  // The calls below name an unknown workspace and the write also has a bad path, so the shared
  // answer shows that the mode is checked before either.
  remote->store(true);
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"project_canvas_read_file", {{"workspaceId", "nope"}, {"path", "index.json"}}},
           {"project_canvas_write_file", {{"workspaceId", "nope"}, {"path", "x"}, {"content", ""}}},
           {"project_canvas_trash_file", {{"workspaceId", "nope"}, {"path", "index.json"}}},
           {"project_canvas_compact_files", {{"workspaceId", "nope"}}}})
    EXPECT_EQ(err(name, args), "Project Canvas global storage is not supported in remote mode yet.") << name;
  remote->store(false);
  // The workspace and the path are wrong here too; the size error shows that the content is
  // measured before both are looked at.
  EXPECT_EQ(err("project_canvas_write_file", {{"workspaceId", "nope"}, {"path", "x"},
                                              {"content", std::string(kMaxCanvasFileBytes + 1, 'x')}}),
            "Project Canvas file content exceeds maximum allowed size.");
  EXPECT_EQ(err("project_canvas_compact_files", {{"workspaceId", "nope"}}), "Workspace not found: nope");
  EXPECT_EQ(err("project_canvas_write_file", {{"workspaceId", "ws-1"}, {"path", "../index.json"}, {"content", ""}}),
            "Invalid Project Canvas file path.");
}

TEST_F(ProjectCanvasTest, LinksOutOfTheRootAreRefused) {
  // This write comes first because it creates root, which must exist before the link and the
  // folder can be made in it.
  write("index.json", "{}");
  fs::path outside = home.write("secret.txt", "secret");
  // The link's own name is valid, so the refusal has to come from the link and not from the name
  // check.
  fs::create_symlink(outside, root / "canvas-link.intent-canvas.json");
  // A valid name again, but on a folder, which is refused with a different message.
  fs::create_directory(root / "canvas-dir.intent-canvas.json");
  for (const char* command : {"project_canvas_read_file", "project_canvas_trash_file"}) {
    EXPECT_EQ(err(command, {{"workspaceId", "ws-1"}, {"path", "canvas-link.intent-canvas.json"}}),
              "Invalid Project Canvas file path.")
        << command;
    EXPECT_EQ(err(command, {{"workspaceId", "ws-1"}, {"path", "canvas-dir.intent-canvas.json"}}),
              "Project Canvas path is not a file.");
  }
  EXPECT_EQ(testing::read_file(outside), "secret");
}

TEST_F(ProjectCanvasTest, LegacyImport) {
  fs::path legacy = workspace.path() / ".ravik" / "canvases";
  workspace.write(".ravik/canvases/canvas-b.intent-canvas.json",
                  doc("canvas-b", "2024-05-01T09:00:00Z",
                      R"(,"scene":{"elements":[{"isDeleted":true},{"isDeleted":false},{},{"isDeleted":"yes"}]},)"
                      R"("links":{"filePaths":["a","b"],"threadIds":["t"]},"summary":" S ","mode":"m")"));
  workspace.write(".ravik/canvases/canvas-a.intent-canvas.json", doc("canvas-a", "2024-05-02T10:00:00Z"));
  // The id in this document does not match its file name, and the next file is not JSON. Neither
  // reaches the index, which ends up with two entries.
  workspace.write(".ravik/canvases/canvas-c.intent-canvas.json", doc("canvas-other", "2024-05-03T10:00:00Z"));
  workspace.write(".ravik/canvases/canvas-d.intent-canvas.json", "not json");
  workspace.write(".ravik/canvases/notes.txt", "notes");
  // What the root has already is never overwritten.
  std::string mine = doc("canvas-a", "2024-05-02T10:00:00Z", R"(,"createdAt":"2024-01-01T00:00:00Z")");
  testing::write_file(root / "canvas-a.intent-canvas.json", mine);

  // Reading the index is what sets off the import; no index exists at this point, so it is built
  // from the documents found in root.
  json index = testing::json_of(read("index.json")["content"].get<std::string>());
  EXPECT_EQ(testing::read_file(root / "canvas-a.intent-canvas.json"), mine);
  EXPECT_TRUE(fs::exists(root / "canvas-b.intent-canvas.json"));
  EXPECT_FALSE(fs::exists(root / "notes.txt"));
  EXPECT_EQ(testing::read_file(root / ".legacy-migration-complete"), "1");
  // Asserted rather than expected, because the lines below access both entries.
  ASSERT_EQ(index["canvases"].size(), 2u) << index;
  EXPECT_EQ(index["version"], 1);
  // A document without scene, links, summary or mode gets zero counts, an empty summary and the
  // mode "architect".
  EXPECT_EQ(index["canvases"][0], json::parse(R"({"createdAt":"2024-01-01T00:00:00Z","elementCount":0,
      "id":"canvas-a","linkedFileCount":0,"linkedProjectMapNodeCount":0,"linkedThreadCount":0,"mode":"architect",
      "path":"canvas-a.intent-canvas.json","summary":"","title":"T canvas-a","updatedAt":"2024-05-02T10:00:00Z"})"));
  // Of the four elements only the one with isDeleted true is left out. False, a missing flag and
  // the string "yes" all count, which makes 3.
  EXPECT_EQ(index["canvases"][1]["elementCount"], 3);
  EXPECT_EQ(index["canvases"][1]["linkedFileCount"], 2);
  EXPECT_EQ(index["canvases"][1]["linkedThreadCount"], 1);
  EXPECT_EQ(index["canvases"][1]["summary"], "S");
  // canvas-b has no createdAt, so its updatedAt is used in its place.
  EXPECT_EQ(index["canvases"][1]["createdAt"], "2024-05-01T09:00:00Z");
  // Keys in byte order, two-space indentation, no final line break.
  std::string raw = testing::read_file(root / "index.json");
  EXPECT_TRUE(raw.starts_with("{\n  \"canvases\": [\n    {\n      \"createdAt\"")) << raw;
  EXPECT_TRUE(raw.ends_with("\n  \"version\": 1\n}"));

  // Once imported, later legacy changes stay where they are.
  workspace.write(".ravik/canvases/canvas-e.intent-canvas.json", doc("canvas-e", "2024-06-01T00:00:00Z"));
  // The answer does not matter; the call only gives a second import the chance to happen.
  read("index.json");
  EXPECT_FALSE(fs::exists(root / "canvas-e.intent-canvas.json"));
}

TEST_F(ProjectCanvasTest, NoLegacyFolderWritesNothing) {
  EXPECT_FALSE(call("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", "index.json"}}));
  // A failed read must not create the storage folder as a side effect.
  EXPECT_FALSE(fs::exists(root));
  // Now root holds a document but no index. The read still fails and builds none, because there
  // was no legacy folder to import.
  write("canvas-a.intent-canvas.json", doc("canvas-a", "x"));
  EXPECT_FALSE(call("project_canvas_read_file", {{"workspaceId", "ws-1"}, {"path", "index.json"}}));
  EXPECT_FALSE(fs::exists(root / ".legacy-migration-complete"));
  EXPECT_FALSE(fs::exists(root / "index.json"));
}

TEST_F(ProjectCanvasTest, Compaction) {
  core::ScopedTimeoutOverride grace("project_canvas.orphan_grace", std::chrono::minutes(10));
  // No root yet: taking the lock makes an empty one.
  EXPECT_EQ(text("project_canvas_compact_files", {{"workspaceId", "ws-1"}}),
            R"({"deletedDocuments":0,"deletedTempFiles":0})");
  EXPECT_TRUE(fs::is_directory(root));

  // No index: only the index temporaries go.
  for (const char* name : {"canvas-a.intent-canvas.json", "canvas-b.intent-canvas.json"}) {
    testing::write_file(root / name, "{}");
    age(root / name);
  }
  testing::write_file(root / ".index.json.0b1c.tmp", "");
  EXPECT_EQ(text("project_canvas_compact_files", {{"workspaceId", "ws-1"}}),
            R"({"deletedDocuments":0,"deletedTempFiles":1})");

  // Only " canvas-a " yields a usable id, after trimming. The number, the empty string and the id
  // with a slash are passed over without an error.
  testing::write_file(root / "index.json",
                      R"({"canvases":[{"id":" canvas-a "},{"id":7},{"id":""},{"id":"x/y"}],"version":1})");
  // The first two names are the index temporaries counted as 2 below. The canvas-a temporary, the
  // lock file and the marker look similar but have to stay.
  for (const char* name : {".index.json.0b1c.tmp", ".index.json.tmp", ".canvas-a.intent-canvas.json.0b1c.tmp",
                           "index.json.lock.keep", ".legacy-migration-complete", "canvas-c.intent-canvas.json",
                           "canvas-new.intent-canvas.json"})
    testing::write_file(root / name, "");
  age(root / "canvas-c.intent-canvas.json");
  fs::create_directory(root / "canvas-x.intent-canvas.json");
  // The target is deleted by the pass, so this link is left dangling; names_in still lists it,
  // since it does not follow links.
  fs::create_symlink(root / "canvas-c.intent-canvas.json", root / "canvas-l.intent-canvas.json");
  // canvas-b and canvas-c are old orphans; canvas-new is young: the page may
  // be about to name it in the index.
  EXPECT_EQ(text("project_canvas_compact_files", {{"workspaceId", "ws-1"}}),
            R"({"deletedDocuments":2,"deletedTempFiles":2})");
  EXPECT_EQ(names_in(root),
            (std::set<std::string>{"canvas-a.intent-canvas.json", ".canvas-a.intent-canvas.json.0b1c.tmp",
                                   "index.json", "index.json.lock.keep", ".legacy-migration-complete",
                                   "canvas-new.intent-canvas.json", "canvas-x.intent-canvas.json",
                                   "canvas-l.intent-canvas.json"}));

  // An index that is not JSON stops it.
  testing::write_file(root / "index.json", "{");
  // The command fails here instead of guessing which documents are still in use.
  EXPECT_TRUE(err("project_canvas_compact_files", {{"workspaceId", "ws-1"}})
                  .starts_with("Failed to parse Project Canvas index: "));
  // "canvases" that is not an array names nothing and deletes no document.
  testing::write_file(root / "index.json", R"({"canvases":{}})");
  // canvas-a is an hour old and no longer named, so the zero comes from the malformed list and not
  // from its age.
  EXPECT_EQ(text("project_canvas_compact_files", {{"workspaceId", "ws-1"}}),
            R"({"deletedDocuments":0,"deletedTempFiles":0})");
}

TEST_F(ProjectCanvasTest, SynthesisNeverReplacesAnIndex) {
  // An empty file is not valid JSON, but it exists, and that is enough: the call succeeds and
  // leaves it alone although there is a document to list.
  testing::write_file(root / "index.json", "");
  testing::write_file(root / "canvas-a.intent-canvas.json", doc("canvas-a", "x"));
  ASSERT_TRUE(synthesize_index_from_canvas_documents(root));
  EXPECT_EQ(testing::read_file(root / "index.json"), "");
  fs::remove(root / "index.json");
  fs::remove(root / "canvas-a.intent-canvas.json");
  // With no index and no documents, the call still writes an index with an empty list.
  ASSERT_TRUE(synthesize_index_from_canvas_documents(root));
  EXPECT_EQ(testing::read_file(root / "index.json"), "{\n  \"canvases\": [],\n  \"version\": 1\n}");
}

}  // namespace
}  // namespace tolvex::project_canvas
