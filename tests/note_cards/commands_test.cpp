/*
 * Drives the note card commands through a real dispatcher with JSON arguments and compares the
 * answers with the files in a temporary home. The fixture registers the commands once per test,
 * and its helpers fill in a default workspace, so a test states only what differs. Some tests
 * write card files straight to disk to control ids, times and damage that the commands would not
 * produce. Others compare the disk before and after a call to show that a refused or failed
 * command changed nothing.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/crypto.h"
#include "core/log.h"
#include "note_cards/commands.h"
#include "note_cards/store.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::note_cards {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kCardPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Takes a snapshot that can be compared as a whole: folders end in "/", files are written as
// path=content, so a file x.json holding "outside" gives "x.json=outside". An added, removed,
// renamed or rewritten file therefore shows up as a difference. A missing top folder gives an
// empty set.
std::set<std::string> tree(const fs::path& top) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    out.insert(fs::relative(it->path(), top).string() + (it->is_directory() ? "/" : "=" + testing::read_file(it->path())));
  return out;
}

struct NoteCardCommandsTest : ::testing::Test {
  testing::TempHome home;
  fs::path root = app_paths::note_card_dir().value();
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  // The order is fixed: commands go into the binder, the binder into the registry, and the
  // registry is moved into the dispatcher and must not be used afterwards. EXPECT is used because
  // the fatal ASSERT macros cannot be used in a constructor.
  NoteCardCommandsTest() {
    command_registry::Binder binder;
    EXPECT_TRUE(register_note_cards(binder));
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(
        std::move(registry), command_registry::CommandServices{}, testing::app_origin_options());
  }

  command_registry::CommandAnswer call(const std::string& name, const json& args) {
    return testing::call_command(*dispatcher, name, args);
  }
  // A failed command is reported but does not stop the test; the caller then gets a null value.
  json ok(const std::string& name, const json& args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    return answer ? answer->to_value().value() : json();
  }
  // The mirror of ok(): an answer where an error was expected is reported, and an empty string is
  // returned so that the caller's text comparison fails too.
  std::string err(const std::string& name, const json& args) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer) << name << " answered " << (answer ? answer->text() : "");
    return answer ? "" : std::string(answer.error());
  }
  // Keys in extra replace the defaults or add to them, for example a title or attachmentInputs.
  // The result is wrapped in "input", the shape that note_card_create takes.
  json create(const std::string& body, json extra = json::object()) {
    json input = {{"workspaceId", "ws"}, {"workspaceName", "Proj"}, {"bodyMarkdown", body}};
    input.update(extra);
    return ok("note_card_create", {{"input", input}});
  }
  json lookup(const json& id, std::string ws = "ws") {
    return {{"noteId", id}, {"workspaceId", ws}, {"workspaceName", "Proj"}};
  }
  // The archived flag is part of the defaults because note_card_list refuses a call without it, as
  // the end of CardLifecycle checks.
  json list(json extra = json::object()) {
    json args = {{"workspaceId", "ws"}, {"workspaceName", "Proj"}, {"archived", false}};
    args.update(extra);
    return ok("note_card_list", args);
  }
};

TEST_F(NoteCardCommandsTest, CardLifecycle) {
  EXPECT_EQ(list(), json::parse(R"({"items":[],"total":0})"));
  // The blank title counts as no title, so one is made from the body: the heading sign goes and
  // the lines join into "Hello world". The body itself is only trimmed at both ends.
  json card = create("  # Hello\n\nworld  ", {{"title", "  "}});
  std::string id = card["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(card["title"], "Hello world");
  EXPECT_EQ(card["bodyMarkdown"], "# Hello\n\nworld");
  EXPECT_EQ(card["plainTextExcerpt"], "Hello world");
  EXPECT_EQ(card["projectName"], "proj");
  EXPECT_TRUE(card["archivedAt"].is_null());
  EXPECT_TRUE(card["workspacePath"].is_null());
  EXPECT_TRUE(fs::exists(root / "proj" / "active" / (id + ".json")));
  EXPECT_EQ(ok("note_card_get", lookup(id)), card);

  json updated = ok("note_card_update", {{"noteId", id}, {"workspaceId", "ws"}, {"patch", {{"bodyMarkdown", "new *body*"}}}});
  // The title was derived from the first body but is stored with the card, so a new body changes
  // the excerpt and leaves the title alone.
  EXPECT_EQ(updated["title"], "Hello world");
  EXPECT_EQ(updated["plainTextExcerpt"], "new body");
  // Equality is allowed because both calls can fall within the same clock tick.
  EXPECT_GE(updated["updatedAt"].get<std::int64_t>(), card["updatedAt"].get<std::int64_t>());

  json archived = ok("note_card_archive", lookup(id));
  // Archiving stamps both fields with the same moment, so they can be compared exactly.
  EXPECT_EQ(archived["archivedAt"], archived["updatedAt"]);
  // Archive looks only among active cards and restore only among archived ones, so repeating
  // either one is an error and not a silent success.
  EXPECT_EQ(err("note_card_archive", lookup(id)), "note card not found in active collection");
  EXPECT_EQ(list()["total"], 0);
  json in_archive = list({{"archived", true}});
  ASSERT_EQ(in_archive["total"], 1);
  EXPECT_EQ(in_archive["items"][0]["archived"], true);
  // An update keeps an archived card archived.
  json still = ok("note_card_update", {{"noteId", id}, {"workspaceId", "ws"}, {"patch", {{"title", "T2"}}}});
  EXPECT_EQ(still["archivedAt"], archived["archivedAt"]);
  EXPECT_TRUE(fs::exists(root / "proj" / "archive" / (id + ".json")));

  json restored = ok("note_card_restore", lookup(id));
  EXPECT_TRUE(restored["archivedAt"].is_null());
  EXPECT_EQ(err("note_card_restore", lookup(id)), "note card not found in archive collection");
  EXPECT_FALSE(fs::exists(root / "proj" / "archive" / (id + ".json")));

  EXPECT_TRUE(ok("note_card_delete", lookup(id)).is_null());
  // A missing card is an error for delete but a null answer for get.
  EXPECT_EQ(err("note_card_delete", lookup(id)), "note card not found");
  EXPECT_TRUE(ok("note_card_get", lookup(id)).is_null());
  EXPECT_FALSE(fs::exists(root / "proj" / "active" / (id + ".json")));

  // The error has to name the missing argument.
  EXPECT_NE(err("note_card_list", {{"workspaceId", "ws"}}).find("archived"), std::string::npos);
}

TEST_F(NoteCardCommandsTest, ListPagesSortsAndDedupes) {
  for (int i = 0; i < 205; ++i) {
    // Halving i gives pairs with the same time: id-202 and id-203 both get 1101, while id-204
    // stands alone with 1102. The ids are zero-padded so that text order equals number order.
    WorkspaceNoteCard card{.id = fmt::format("id-{:03}", i), .workspace_id = "ws", .project_name = "proj",
                           .title = "t", .body_markdown = "b", .plain_text_excerpt = "b",
                           .created_at = 1, .updated_at = 1000 + i / 2};
    ASSERT_TRUE(write_note_card(note_file_path(root / "proj", card.id, false), card));
  }
  // The same id elsewhere: the newer copy wins, an older one is dropped.
  WorkspaceNoteCard newer{.id = "id-000", .workspace_id = "ws", .project_name = "other", .title = "newer",
                          .body_markdown = "b", .plain_text_excerpt = "b", .created_at = 1, .updated_at = 5000};
  // Copies are written under other project folders, so 207 files hold 205 distinct ids, and the
  // total must stay 205.
  ASSERT_TRUE(write_note_card(note_file_path(root / "other", "id-000", false), newer));
  WorkspaceNoteCard older = newer;
  older.title = "older";
  older.updated_at = 1;
  ASSERT_TRUE(write_note_card(note_file_path(root / "third", "id-001", false), older));

  // A null means that the argument is left out, which gives page 0 with 100 items. Sizes are held
  // between 1 and 200, so 0 becomes 1 and 1000 becomes 200. Page 2 of 100 starts at item 200 and
  // has 5 left. The last page number times 200 does not fit in 64 bits and must still give an
  // empty page.
  struct Case {
    json page;
    json size;
    std::size_t items;
  } cases[] = {{nullptr, nullptr, 100}, {0, 0, 1}, {0, 1000, 200}, {2, 100, 5},
               {3, 100, 0},             {1, 200, 5}, {json(UINT64_MAX / 2), 200, 0}};
  for (const auto& c : cases) {
    json args = json::object();
    if (!c.page.is_null()) args["page"] = c.page;
    if (!c.size.is_null()) args["pageSize"] = c.size;
    json page = list(args);
    EXPECT_EQ(page["total"], 205) << args;
    EXPECT_EQ(page["items"].size(), c.items) << args;
  }
  json first = list({{"pageSize", 4}});
  // The copy with time 5000 lifts id-000 from the oldest group to the top, ahead of id-204 with
  // 1102.
  EXPECT_EQ(first["items"][0]["id"], "id-000");
  EXPECT_EQ(first["items"][0]["title"], "newer");
  EXPECT_EQ(first["items"][1]["id"], "id-204");
  // Equal updatedAt: ids ascending.
  EXPECT_EQ(first["items"][2]["id"], "id-202");
  EXPECT_EQ(first["items"][3]["id"], "id-203");
  json rest = list({{"page", 1}, {"pageSize", 200}});
  // With id-000 moved to the front, id-001 is alone at time 1000 and comes last. The dropped copy
  // with time 1 would sort last as well, so the title is what shows which of the two was kept.
  EXPECT_EQ(rest["items"].back()["id"], "id-001");
  EXPECT_EQ(rest["items"].back()["title"], "t");
}

TEST_F(NoteCardCommandsTest, QuerySearchesTitleExcerptAndBodyText) {
  // The link's address must not be searchable, only its visible text, which is why "hidden" and
  // "secret" find nothing below.
  json a = create("baz and [visible text](https://hidden.example/secret)", {{"title", "Foo bar"}});
  create("nothing here", {{"title", "Other"}});
  // The query "bar baz" matches only across the end of the title and the start of the body text,
  // so the fields are searched as one string. Queries are trimmed and ignore case, and a blank one
  // filters nothing.
  struct Case {
    std::string query;
    std::size_t hits;
  } cases[] = {{"  FOO ", 1}, {"bar baz", 1}, {"visible text", 1}, {"hidden", 0},
               {"secret", 0}, {"", 2},        {"   ", 2},          {"nothing", 1}};
  for (const auto& c : cases) EXPECT_EQ(list({{"query", c.query}})["total"], c.hits) << c.query;
  // A damaged card file is skipped with a warning; the others still list.
  testing::write_file(root / "proj" / "active" / "damaged.json", R"({"id":"damaged","workspaceId":"ws"})");
  // The capture must exist before the list call, as the warning is logged while the damaged file
  // is being read.
  log::CaptureLog log;
  EXPECT_EQ(list()["total"], 2);
  EXPECT_TRUE(log.contains("Failed to read note card ")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("damaged.json: missing field `projectName`"));
  json item = list({{"query", "foo"}})["items"][0];
  EXPECT_EQ(item["id"], a["id"]);
  EXPECT_EQ(item["bodyMarkdown"], a["bodyMarkdown"]);
}

TEST_F(NoteCardCommandsTest, BlankStoredWorkspaceMatchesEveryWorkspace) {
  WorkspaceNoteCard card{.id = "blank-1", .workspace_id = "  ", .project_name = "proj", .title = "t",
                         .body_markdown = "b", .plain_text_excerpt = "b", .created_at = 1, .updated_at = 2};
  ASSERT_TRUE(write_note_card(note_file_path(root / "proj", "blank-1", false), card));
  EXPECT_EQ(ok("note_card_list", {{"workspaceId", "other"}, {"archived", false}})["total"], 1);
  EXPECT_EQ(ok("note_card_list", {{"workspaceId", ""}, {"archived", false}})["total"], 1);
  // The answer carries the id of the asking workspace, but reading does not bind the card: the
  // file still holds the blank id on the next line. Only the update below writes ws-9 into it.
  EXPECT_EQ(ok("note_card_get", lookup("blank-1", "ws-9"))["workspaceId"], "ws-9");
  EXPECT_EQ(testing::json_of(testing::read_file(note_file_path(root / "proj", "blank-1", false)))["workspaceId"], "  ");
  json updated = ok("note_card_update", {{"noteId", "blank-1"}, {"workspaceId", "ws-9"},
                                         {"patch", {{"workspaceName", "Proj"}}}});
  EXPECT_EQ(updated["workspaceId"], "ws-9");
  // Now bound to ws-9, another workspace no longer sees it.
  EXPECT_TRUE(ok("note_card_get", lookup("blank-1", "ws-1")).is_null());
}

TEST_F(NoteCardCommandsTest, RenamedWorkspaceMovesCardAndImages) {
  fs::path image = home.write("pics/shot.png", kCardPng);
  // One image comes from a data URL and one from a file, so both kinds of source go through the
  // move.
  json card = create("body", {{"attachmentInputs", {"data:image/png;base64," + crypto::base64_encode(kCardPng), image.string()}}});
  std::string id = card["id"];
  ASSERT_EQ(card["attachments"].size(), 2u);
  std::string old_first = card["attachments"][0]["absolutePath"];
  std::string old_second = card["attachments"][1]["absolutePath"];
  EXPECT_TRUE(fs::exists(old_first));

  // Renamed, and the second image dropped: it goes only once the card is written.
  json moved = ok("note_card_update",
                  {{"noteId", id}, {"workspaceId", "ws"},
                   {"patch", {{"workspaceName", "Renamed"}, {"attachmentInputs", {old_first}}}}});
  EXPECT_EQ(moved["projectName"], "renamed");
  ASSERT_EQ(moved["attachments"].size(), 1u);
  std::string now_first = moved["attachments"][0]["absolutePath"];
  // Only the folder changes in a move; the relative path, and with it the stored file name, stays
  // the same.
  EXPECT_EQ(now_first, (root / "renamed" / "assets" / id / card["attachments"][0]["relativePath"].get<std::string>()).string());
  EXPECT_EQ(testing::read_file(now_first), kCardPng);
  EXPECT_FALSE(fs::exists(old_first));
  EXPECT_FALSE(fs::exists(old_second));
  // The card's file must exist in one project folder only, otherwise the old copy would remain on
  // disk beside the moved one.
  EXPECT_FALSE(fs::exists(root / "proj" / "active" / (id + ".json")));
  EXPECT_TRUE(fs::exists(root / "renamed" / "active" / (id + ".json")));
  EXPECT_EQ(ok("note_card_get", {{"noteId", id}, {"workspaceId", "ws"}, {"workspaceName", "Renamed"}}), moved);
  // A lookup under the old name still finds it, in the other folder.
  EXPECT_EQ(ok("note_card_get", lookup(id))["projectName"], "renamed");

  EXPECT_TRUE(ok("note_card_delete", lookup(id)).is_null());
  // Deleting a card takes its image folder along.
  EXPECT_FALSE(fs::exists(root / "renamed" / "assets" / id));
}

TEST_F(NoteCardCommandsTest, FailedUpdateKeepsTheOldCardAndEveryImage) {
  json card = create("body", {{"attachmentInputs", {"data:image/png;base64," + crypto::base64_encode(kCardPng),
                                                    "data:image/gif;base64,R0lG"}}});
  std::string id = card["id"];
  fs::path file = root / "proj" / "active" / (id + ".json");
  // The raw bytes are kept, so even a rewrite with equal content but another layout would be
  // noticed.
  std::string before = testing::read_file(file);
  // The new folder's card file cannot be written: a folder is in its way.
  testing::write_file(root / "blocked" / "active" / (id + ".json") / "x", "");
  // The empty attachment list asks for both images to be dropped. Since writing the card fails,
  // that clean-up must not happen: the old card still refers to both files.
  std::string error = err("note_card_update", {{"noteId", id}, {"workspaceId", "ws"},
                                               {"patch", {{"workspaceName", "Blocked"}, {"attachmentInputs", json::array()}}}});
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(testing::read_file(file), before);
  for (const auto& a : card["attachments"]) EXPECT_TRUE(fs::exists(a["absolutePath"].get<std::string>())) << a;
  EXPECT_EQ(ok("note_card_get", lookup(id)), card);
}

TEST_F(NoteCardCommandsTest, IdsThatAreNotOneComponentTouchNothing) {
  json card = create("keep me");
  // These two files are bait outside the card folders. From proj/active, the id "../../x" would
  // lead to x.json in the note card folder, so a plain path join would read or delete it.
  home.write("home/.tolvex/note_card/x.json", "outside");
  home.write("home/.tolvex/x.json", "outside");
  // The snapshot is taken after the card and the bait are written and covers the whole temporary
  // home, so a change outside the note card folder is caught as well.
  auto before = tree(home.root());
  for (std::string bad : {"../x", "a/b", "..", "", "../../x"}) {
    SCOPED_TRACE(bad);
    // Bad ids get the same answers as unknown ones: null for get, and the usual "not found" errors
    // for the rest.
    EXPECT_TRUE(ok("note_card_get", lookup(bad)).is_null());
    EXPECT_EQ(err("note_card_delete", lookup(bad)), "note card not found");
    EXPECT_EQ(err("note_card_archive", lookup(bad)), "note card not found in active collection");
    EXPECT_EQ(err("note_card_restore", lookup(bad)), "note card not found in archive collection");
    EXPECT_EQ(err("note_card_update", {{"noteId", bad}, {"workspaceId", "ws"}, {"patch", {{"title", "x"}}}}),
              "note card not found");
  }
  EXPECT_EQ(tree(home.root()), before);
}

TEST_F(NoteCardCommandsTest, AFaultInOneCommandLeavesTheNextWorking) {
  // The hook affects one command only, so the list call right after it takes the fault and the
  // later calls run normally.
  test_hooks::throw_in_next_command();
  std::string error = err("note_card_list", {{"workspaceId", "ws"}, {"archived", false}});
  EXPECT_NE(error.find("failed on purpose"), std::string::npos) << error;
  // The fault must come back as its own message and leave no state behind that makes later
  // commands fail.
  EXPECT_EQ(error.find("poisoned"), std::string::npos);
  EXPECT_EQ(list()["total"], 0);
  create("works");
  EXPECT_EQ(list()["total"], 1);
}

}  // namespace
}  // namespace tolvex::note_cards
