// Note cards and the project canvas from the real program's page: a card with
// a pasted image and an image file is found, moved with its workspace's new
// name, archived, restored and deleted; canvas documents and their index are
// written, read, compacted and trashed, and a workspace's older canvases are
// imported on the first read.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto.h"
#include "desktop/program_fixture.h"
#include "platform/trash.h"
#include "state/app_state.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kImage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Builds the smallest document these tests need. The title is derived from the id, so "canvas-one"
// becomes "Title canvas-one".
std::string canvas_doc(const std::string& id, const std::string& updated) {
  return json_text(json{{"kind", "intent-canvas"}, {"id", id}, {"title", "Title " + id}, {"updatedAt", updated}});
}

// The steps form one chain on a single program and home folder: later steps use the ids, paths and
// files that earlier ones left, so they cannot be reordered or run alone.
TEST(NoteCardsAndCanvasFromThePage, CardsAndCanvasesRoundTrip) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // Every command below is sent through the page, so the page must be up before the first
  // page_call().
  ASSERT_TRUE(f.wait_for_page());
  TempDir workspace("tolvex-cards-ws");
  // The older canvas has to be in place before any canvas command runs, because the import happens
  // on the first read.
  workspace.write(".ravik/canvases/canvas-legacy.intent-canvas.json", canvas_doc("canvas-legacy", "2023-01-01T00:00:00Z"));
  // The canvas commands below send only the workspace id, so the folder holding the older canvas
  // must be reachable through this entry in the program's state.
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "Cards", .path = workspace.path().string()};
  });
  const fs::path notes = f.home.home() / ".tolvex" / "note_card";

  // A card with a pasted image and an image file.
  fs::path picture = workspace.write("shot.png", kImage);
  json card = f.page_call("note_card_create",
                          {{"input",
                            {{"workspaceId", "w1"},
                             {"workspaceName", "Cards"},
                             {"bodyMarkdown", "# Plan\n\nShip the **release**"},
                             {"attachmentInputs",
                              {"data:image/png;base64," + crypto::base64_encode(kImage), picture.string()}}}}});
  std::string id = card["id"];
  // No title was sent, so it is made from the body with the Markdown signs removed and the lines
  // joined by single spaces.
  EXPECT_EQ(card["title"], "Plan Ship the release");
  ASSERT_EQ(card["attachments"].size(), 2u);
  std::string old_image = card["attachments"][1]["absolutePath"];
  EXPECT_EQ(read_file(old_image), kImage);

  // The upper-case query finds the lower-case "release" in the body, so the search ignores case.
  json found = f.page_call("note_card_list",
                           {{"workspaceId", "w1"}, {"workspaceName", "Cards"}, {"archived", false}, {"query", "RELEASE"}});
  EXPECT_EQ(found["total"], 1);
  EXPECT_EQ(found["items"][0]["imageCount"], 2);
  EXPECT_EQ(found["items"][0]["previewAttachments"][1]["absolutePath"], old_image);

  // The workspace got a new name: card and images move, the old file goes.
  json moved = f.page_call("note_card_update",
                           {{"noteId", id},
                            {"workspaceId", "w1"},
                            {"patch",
                             {{"workspaceName", "Cards Renamed"},
                              {"attachmentInputs", {card["attachments"][0]["absolutePath"], old_image}}}}});
  // The folder name is derived from the workspace name: "Cards Renamed" becomes "cards-renamed".
  EXPECT_EQ(moved["projectName"], "cards-renamed");
  std::string new_image = moved["attachments"][1]["absolutePath"];
  EXPECT_TRUE(new_image.starts_with((notes / "cards-renamed" / "assets" / id).string())) << new_image;
  // Comparing the bytes shows that the image itself arrived in the new folder and not just a
  // record with a new path.
  EXPECT_EQ(read_file(new_image), kImage);
  EXPECT_FALSE(fs::exists(old_image));
  EXPECT_FALSE(fs::exists(notes / "cards" / "active" / (id + ".json")));

  // The lookup carries the new name, and the order of the calls matters: restore needs the
  // archived card, and the final get answers null only because delete came before it.
  json lookup = {{"noteId", id}, {"workspaceId", "w1"}, {"workspaceName", "Cards Renamed"}};
  EXPECT_FALSE(f.page_call("note_card_archive", lookup)["archivedAt"].is_null());
  EXPECT_TRUE(f.page_call("note_card_restore", lookup)["archivedAt"].is_null());
  EXPECT_TRUE(f.page_call("note_card_delete", lookup).is_null());
  EXPECT_TRUE(f.page_call("note_card_get", lookup).is_null());
  EXPECT_FALSE(fs::exists(notes / "cards-renamed" / "assets" / id));

  // The first read imports the workspace's older canvases and indexes them.
  json index = json_of(f.page_call("project_canvas_read_file", {{"workspaceId", "w1"}, {"path", "index.json"}})["content"]
                           .get<std::string>());
  // Stops the test here if the import did not yield exactly one entry, since the next line reads
  // the first one. The index arrives as text inside the reply's content field and has been parsed
  // a second time.
  ASSERT_EQ(index["canvases"].size(), 1u) << index;
  EXPECT_EQ(index["canvases"][0]["id"], "canvas-legacy");

  // A successful write answers null, so anything else counts as a failure at the path being
  // written.
  auto write = [&](const std::string& path, const std::string& content) {
    EXPECT_TRUE(f.page_call("project_canvas_write_file", {{"workspaceId", "w1"}, {"path", path}, {"content", content}})
                    .is_null());
  };
  write("canvas-one.intent-canvas.json", canvas_doc("canvas-one", "2024-01-02T00:00:00Z"));
  write("canvas-two.intent-canvas.json", canvas_doc("canvas-two", "2024-01-03T00:00:00Z"));
  // This index leaves out canvas-legacy, which is what lets compaction remove that file later. The
  // extra braces make each entry its own object; with one pair fewer, the JSON library would read
  // the two id pairs as a single object.
  write("index.json", json_text(json{{"canvases", {{{"id", "canvas-one"}}, {{"id", "canvas-two"}}}}, {"version", 1}}));
  for (const char* name : {"canvas-one.intent-canvas.json", "canvas-two.intent-canvas.json"}) {
    json back = f.page_call("project_canvas_read_file", {{"workspaceId", "w1"}, {"path", name}});
    EXPECT_EQ(back["truncated"], false);
    EXPECT_EQ(json_of(back["content"].get<std::string>())["kind"], "intent-canvas");
  }

  // The imported canvas is no longer in the index and is old: compaction removes it.
  fs::path root;
  // The name of the project's folder is not spelled out here, so it is taken from the directory
  // listing. The loop keeps the last entry, which is enough as only one workspace has been used.
  for (const auto& e : fs::directory_iterator(f.home.home() / ".tolvex" / "project-canvas")) root = e.path();
  ASSERT_TRUE(fs::exists(root / "canvas-legacy.intent-canvas.json"));
  // The file was written moments ago by the import, so its time is set back two hours to make it
  // old enough for compaction.
  fs::last_write_time(root / "canvas-legacy.intent-canvas.json", fs::file_time_type::clock::now() - std::chrono::hours(2));
  // The count of one also proves that canvas-one and canvas-two stay, as both are listed in the
  // index.
  EXPECT_EQ(f.page_call("project_canvas_compact_files", {{"workspaceId", "w1"}}),
            json({{"deletedDocuments", 1}, {"deletedTempFiles", 0}}));
  EXPECT_FALSE(fs::exists(root / "canvas-legacy.intent-canvas.json"));

  EXPECT_TRUE(
      f.page_call("project_canvas_trash_file", {{"workspaceId", "w1"}, {"path", "canvas-two.intent-canvas.json"}})
          .is_null());
  EXPECT_FALSE(fs::exists(root / "canvas-two.intent-canvas.json"));
  fs::path trash = platform::home_trash_dir();
  std::string info = read_file(trash / "info" / "canvas-two.intent-canvas.json.trashinfo");
  // The trash record stores the original path in escaped form, so the expected text has to go
  // through the same escaping before the search.
  EXPECT_NE(info.find("Path=" + platform::trash_escape_path((root / "canvas-two.intent-canvas.json").string())),
            std::string::npos)
      << info;
  // A trashed canvas is moved and not erased: its file lies under "files", next to the matching
  // record under "info".
  EXPECT_TRUE(fs::exists(trash / "files" / "canvas-two.intent-canvas.json"));
}

}  // namespace
}  // namespace tolvex::testing
