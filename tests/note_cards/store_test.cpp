/*
 * Exercises note cards on disk: their JSON form, the project folder name derived from a workspace,
 * the search for a card by id, and the move of its assets between projects. Each test works under
 * a temporary home, where a project folder holds active and archived card files plus an assets
 * folder per card. Cards are mostly written with write_note_card, while raw JSON text is used
 * where a field must be missing or the exact bytes matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_paths/app_paths.h"
#include "core/log.h"
#include "note_cards/names.h"
#include "note_cards/store.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::note_cards {
namespace {

namespace fs = std::filesystem;

struct NoteCardStoreTest : ::testing::Test {
  // Must stay declared before root: members initialise in declaration order, so the temporary home
  // is in place when root asks for the note card folder.
  testing::TempHome home;
  fs::path root = app_paths::note_card_dir().value();

  // Builds a small active card with both workspace hints unset, so a lookup can match it only by
  // card id and workspace id.
  WorkspaceNoteCard card(std::string id, std::string workspace_id, std::int64_t updated = 10) {
    return WorkspaceNoteCard{.id = std::move(id),
                             .workspace_id = std::move(workspace_id),
                             .workspace_name = std::nullopt,
                             .workspace_path = std::nullopt,
                             .project_name = "p",
                             .title = "t",
                             .body_markdown = "b",
                             .plain_text_excerpt = "b",
                             .attachments = {},
                             .created_at = 1,
                             .updated_at = updated,
                             .archived_at = std::nullopt};
  }
};

TEST_F(NoteCardStoreTest, CardFileRoundTripsByteForByte) {
  fs::path project = root / "proj";
  std::string abs = (project / "assets" / "c1" / "abcd1234-image.png").string();
  // The layout is part of the expectation: two-space indent, fixed key order, nulls written out,
  // the accented letter unescaped, and no newline after the last brace.
  const std::string text =
      "{\n"
      "  \"id\": \"c1\",\n"
      "  \"workspaceId\": \"ws\",\n"
      "  \"workspaceName\": null,\n"
      "  \"workspacePath\": \"/work/Proj\",\n"
      "  \"projectName\": \"proj\",\n"
      "  \"title\": \"Caf\u00e9\",\n"
      "  \"bodyMarkdown\": \"line\\nnext\",\n"
      "  \"plainTextExcerpt\": \"line next\",\n"
      "  \"attachments\": [\n"
      "    {\n"
      "      \"id\": \"a1\",\n"
      "      \"fileName\": \"image.png\",\n"
      "      \"contentType\": \"image/png\",\n"
      "      \"relativePath\": \"abcd1234-image.png\",\n"
      "      \"absolutePath\": \"" + abs + "\",\n"
      "      \"sizeBytes\": 4\n"
      "    }\n"
      "  ],\n"
      "  \"createdAt\": 1700000000000,\n"
      "  \"updatedAt\": 1700000000001,\n"
      "  \"archivedAt\": null\n"
      "}";
  fs::path file = note_file_path(project, "c1", false);
  testing::write_file(file, text);
  auto read = read_note_card(file, project, false);
  ASSERT_TRUE(read) << read.error();
  // The copy goes to the file name of c2 while the card inside keeps id c1, so the text can be
  // compared whole.
  fs::path copy = note_file_path(project, "c2", false);
  ASSERT_TRUE(write_note_card(copy, *read));
  EXPECT_EQ(testing::read_file(copy), text);

  auto empty = card("e1", "ws");
  ASSERT_TRUE(write_note_card(note_file_path(project, "e1", true), empty));
  std::string written = testing::read_file(note_file_path(project, "e1", true));
  // An empty list stays on one line as [], unlike the filled one above.
  EXPECT_NE(written.find("  \"attachments\": [],\n"), std::string::npos) << written;
  EXPECT_NE(written.find("  \"archivedAt\": null\n}"), std::string::npos);
  EXPECT_FALSE(written.ends_with("\n"));
}

TEST_F(NoteCardStoreTest, ReadingRules) {
  // The array form takes every field in order; a short one is refused.
  std::string full = R"(["c1","ws",null,null,"p","t","b","b",[],1,2,null])";
  auto from_array = types::record_from_json_text<WorkspaceNoteCard>(full);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->updated_at, 2);
  // Eleven values instead of twelve: the last, archivedAt, may be left out of an object, as below,
  // but not out of an array.
  EXPECT_FALSE(types::record_from_json_text<WorkspaceNoteCard>(R"(["c1","ws",null,null,"p","t","b","b",[],1,2])"));

  fs::path project = root / "p";
  // Leaves out workspaceName, workspacePath and archivedAt and adds an unknown key; the read must
  // still succeed.
  testing::write_file(note_file_path(project, "c1", true),
                      R"({"id":"c1","workspaceId":"ws","projectName":"p","title":"t","bodyMarkdown":"b",)"
                      R"("plainTextExcerpt":"b","attachments":[],"createdAt":1,"updatedAt":7,"extra":true})");
  auto archived = read_note_card(note_file_path(project, "c1", true), project, true);
  ASSERT_TRUE(archived) << archived.error();
  // The archived flag passed by the caller decides this field. With true, the absent archivedAt is
  // filled from updatedAt, here 7; with false, the same file yields no archive time.
  EXPECT_EQ(archived->archived_at, 7);
  EXPECT_EQ(archived->workspace_name, std::nullopt);
  auto active = read_note_card(note_file_path(project, "c1", true), project, false);
  EXPECT_EQ(active->archived_at, std::nullopt);

  testing::write_file(note_file_path(project, "bad", false),
                      R"({"id":"bad","workspaceId":"ws","projectName":"p","title":"t","bodyMarkdown":"b",)"
                      R"("attachments":[],"createdAt":1,"updatedAt":7})");
  auto missing = read_note_card(note_file_path(project, "bad", false), project, false);
  ASSERT_FALSE(missing);
  // Other fields are absent here too, but the error names the excerpt because it is required.
  EXPECT_TRUE(missing.error().starts_with("missing field `plainTextExcerpt`")) << missing.error();
}

TEST_F(NoteCardStoreTest, ProjectNames) {
  struct Case {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"ws", std::nullopt, "/work/My App/", "my-app"},
      {"ws", "\u00DCber Code", std::nullopt, "ber-code"},
      {"ws_1", "  ", "/", "ws-1"},
      {"ws", "Alpha", "/work/\u00E9\u00E8", "workspace"},
      {"  ", "  ", std::nullopt, "workspace"},
      {"ws", "Name", "/work/..", "name"},
      {"ws", std::nullopt, "/work/" + std::string(200, 'A') + "-", std::string(120, 'a')},
      {"ws", std::string(119, 'b') + " c", std::nullopt, std::string(119, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_project_name(c.id, c.name, c.path), c.expected) << c.expected;
}

TEST_F(NoteCardStoreTest, LookupPrefersDerivedFolderThenActive) {
  // Another project folder and the derived one both hold "c1".
  ASSERT_TRUE(write_note_card(note_file_path(root / "aaa-other", "c1", false), card("c1", "ws")));
  // The same id is both archived and active in one folder, so the result shows that the active
  // copy wins.
  ASSERT_TRUE(write_note_card(note_file_path(root / "mine", "c1", true), card("c1", "ws")));
  ASSERT_TRUE(write_note_card(note_file_path(root / "mine", "c1", false), card("c1", "ws")));
  // "Mine" derives the folder "mine", which is preferred although "aaa-other" sorts first. The
  // spaces around the workspace id do not prevent the match.
  auto where = resolve_note_card_location(root, "c1", " ws ", std::string("Mine"), std::nullopt);
  ASSERT_TRUE(where && *where);
  EXPECT_EQ((*where)->project_dir, root / "mine");
  EXPECT_FALSE((*where)->archived);

  // A workspace id that differs skips the card; a blank one on either side matches.
  EXPECT_FALSE(*resolve_note_card_location(root, "c1", "other", std::string("Mine"), std::nullopt));
  // Here the stored workspace id is the blank one; the c1 lookup below covers a blank id in the
  // request.
  ASSERT_TRUE(write_note_card(note_file_path(root / "blank", "c2", false), card("c2", "  ")));
  EXPECT_TRUE(*resolve_note_card_location(root, "c2", "anything", std::nullopt, std::nullopt));
  EXPECT_TRUE(*resolve_note_card_location(root, "c1", "", std::nullopt, std::nullopt));

  // Ids that are empty or could lead out of the folder count as not found, not as an error: the
  // outer result holds a value and the inner optional is empty.
  for (std::string bad : {"../x", "a/b", "..", "", "a\\b"})
    EXPECT_FALSE(*resolve_note_card_location(root, bad, "ws", std::nullopt, std::nullopt)) << bad;
}

TEST_F(NoteCardStoreTest, DamagedCardIsSkippedWithAWarning) {
  log::CaptureLog log;
  // The damaged card sits in the derived folder, which is tried first, and lacks plainTextExcerpt.
  // The search must go on to the good copy in "zzz" rather than fail.
  testing::write_file(note_file_path(root / "mine", "c1", false),
                      R"({"id":"c1","workspaceId":"ws","projectName":"mine","title":"t","bodyMarkdown":"b",)"
                      R"("attachments":[],"createdAt":1,"updatedAt":2})");
  ASSERT_TRUE(write_note_card(note_file_path(root / "zzz", "c1", false), card("c1", "ws")));
  auto where = resolve_note_card_location(root, "c1", "ws", std::string("Mine"), std::nullopt);
  ASSERT_TRUE(where && *where);
  EXPECT_EQ((*where)->project_dir, root / "zzz");
  EXPECT_TRUE(log.contains("Failed to read candidate note card ")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("while resolving c1: missing field `plainTextExcerpt`"));
}

TEST_F(NoteCardStoreTest, AssetsRelocateByRenameOrByCopy) {
  // Both ways of moving must leave the same tree; separate folder names keep the two rounds apart.
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy fallback" : "rename");
    fs::path from = root / (copy ? "from-copy" : "from");
    fs::path to = root / (copy ? "to-copy" : "to");
    fs::path assets = from / "assets" / "c1";
    testing::write_file(assets / "a.png", "A");
    testing::write_file(assets / "nested" / "deeper" / "b.png", "B");
    // The link must arrive as a link with its target unchanged, not as a copy of the file it
    // points to.
    fs::create_symlink("/etc/hostname", assets / "link");
    // Leftovers at the destination are replaced, not merged with the moved files.
    testing::write_file(to / "assets" / "c1" / "stale.png", "old");
    if (copy) test_hooks::fail_next_asset_rename();
    log::CaptureLog log;
    ASSERT_TRUE(relocate_note_assets(from, to, "c1"));
    fs::path moved = to / "assets" / "c1";
    EXPECT_EQ(testing::read_file(moved / "a.png"), "A");
    EXPECT_EQ(testing::read_file(moved / "nested" / "deeper" / "b.png"), "B");
    EXPECT_TRUE(fs::is_symlink(moved / "link"));
    EXPECT_EQ(fs::read_symlink(moved / "link"), "/etc/hostname");
    EXPECT_FALSE(fs::exists(moved / "stale.png"));
    EXPECT_FALSE(fs::exists(assets));
    // The warning must appear in the copy round and be absent in the rename round, which proves
    // that each round took its intended path.
    EXPECT_EQ(log.contains("Falling back to copy."), copy);
  }
  // Same folder or nothing to move: nothing happens.
  EXPECT_TRUE(relocate_note_assets(root / "to", root / "to/", "c1"));
  // The trailing slash still names the same folder. Since a move clears the destination first,
  // treating the two as different would delete the assets.
  EXPECT_TRUE(fs::exists(root / "to" / "assets" / "c1" / "a.png"));
  EXPECT_TRUE(relocate_note_assets(root / "none", root / "to", "c9"));
}

}  // namespace
}  // namespace tolvex::note_cards
