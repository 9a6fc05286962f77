/*
 * Runs the session-folder and auto-session commands through a ProgramDispatcher on a temporary
 * home, and checks both the answers and the metadata file they leave for workspace w1. The
 * fixture's helpers split the two outcomes: one expects success and parses the answer, the other
 * expects failure and returns the error text. Commands in a test build on each other's stored
 * state, so their order matters. The last test does without the fixture and replaces the remote
 * side with a recorder, to see which commands are forwarded, with what parameters, and which one
 * is carried out locally.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "session_management/metadata_store.h"
#include "support/json_text.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct FolderCommandsTest : ::testing::Test {
  testing::TempHome home;
  // Declared after home, so it is destroyed first and its home outlasts it.
  std::unique_ptr<testing::ProgramDispatcher> program;

  void SetUp() override {
    program = std::make_unique<testing::ProgramDispatcher>(home);
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.name = "Workspace";
    entry.path = home.root().string();
    program->state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  }

  json call_ok(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? testing::json_of(answer->text()) : json();
  }
  std::string call_error(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_FALSE(answer) << command;
    return answer ? std::string() : answer.error();
  }
  // Read anew on each call, so it shows what the commands before it have stored. The result is
  // dereferenced directly, so use it only where the file can be read.
  session_management::WorkspaceSessionCatalogMetadata metadata() {
    return *session_management::read_catalog_metadata(program->state->storage_path, "w1");
  }
};

TEST_F(FolderCommandsTest, FolderTreeThroughTheCommandTable) {
  // The id is given with blanks around it and comes back trimmed; a workspace without folders or
  // marks answers with an empty list.
  EXPECT_EQ(call_ok("list_workspace_session_folders", {{"workspaceId", " w1 "}}),
            testing::json_of(R"({"workspaceId":"w1","folders":[]})"));
  auto top = call_ok("create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", " Top "}})["folder"];
  EXPECT_EQ(top["name"], "Top");
  EXPECT_EQ(top["id"].get<std::string>().size(), 36u);
  EXPECT_FALSE(top.contains("parentId"));
  auto child = call_ok("create_workspace_session_folder",
                       {{"workspaceId", "w1"}, {"name", "child"}, {"parentId", top["id"]}})["folder"];
  auto other = call_ok("create_workspace_session_folder",
                       {{"workspaceId", "w1"}, {"name", "Other"}, {"parentId", "__root__"}})["folder"];

  // child already lies under Top, so putting Top under child would close the loop Top, child, Top.
  EXPECT_EQ(call_error("move_workspace_session_folder",
                       {{"workspaceId", "w1"}, {"folderId", top["id"]}, {"parentId", child["id"]}}),
            "folder tree cannot contain cycles");
  // A null parentId moves the folder to the top level, where the answer leaves the member out
  // instead of giving null. The move keeps the creation time.
  auto moved = call_ok("move_workspace_session_folder",
                       {{"workspaceId", "w1"}, {"folderId", child["id"]}, {"parentId", nullptr}})["folder"];
  EXPECT_FALSE(moved.contains("parentId"));
  EXPECT_EQ(moved["createdAt"], child["createdAt"]);
  auto renamed = call_ok("rename_workspace_session_folder",
                         {{"workspaceId", "w1"}, {"folderId", other["id"]}, {"name", "aaa"}})["folder"];
  EXPECT_EQ(renamed["name"], "aaa");

  auto listed = call_ok("list_workspace_session_folders", {{"workspaceId", "w1"}})["folders"];
  std::vector<std::string> names;
  for (const auto& f : listed) names.push_back(f["name"]);
  // The order ignores case: by plain character codes "Top" (T is 84) would come before "aaa" (a is
  // 97), and by creation "Top" would be first too.
  EXPECT_EQ(names, (std::vector<std::string>{"aaa", "child", "Top"}));

  EXPECT_EQ(program->call("delete_workspace_session_folder", {{"workspaceId", "w1"}, {"folderId", top["id"]}})->text(),
            "null");
  EXPECT_EQ(call_error("delete_workspace_session_folder", {{"workspaceId", "w1"}, {"folderId", top["id"]}}),
            "folder not found");
  // Three folders were made and one deleted; the failed second delete took nothing more away.
  EXPECT_EQ(metadata().folders.size(), 2u);

  struct Case {
    const char* command;
    json args;
    const char* error;
  } refused[] = {
      {"create_workspace_session_folder", {{"workspaceId", " "}, {"name", "x"}}, "workspace_id is required"},
      {"create_workspace_session_folder", {{"workspaceId", "nope"}, {"name", "x"}}, "workspace not found"},
      {"create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", std::string(121, 'x')}},
       "folder name is too long"},
      {"create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", "x"}, {"parentId", "__system_auto__"}},
       "invalid folder_id"},
      {"create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", "x"}, {"parentId", "missing"}},
       "target folder not found"},
      {"rename_workspace_session_folder", {{"workspaceId", "w1"}, {"folderId", "missing"}, {"name", "x"}},
       "folder not found"},
      {"list_workspace_session_folders", {{"workspaceId", "../w1"}}, "workspace not found"},
  };
  // Read after the successful commands and compared again after the refused ones, so a refusal
  // that rewrote the file in any way would show.
  auto before = testing::read_file(home.data() / "session-management" / "workspaces" / "w1.json");
  for (const auto& c : refused) EXPECT_EQ(call_error(c.command, c.args), c.error) << c.command;
  EXPECT_EQ(testing::read_file(home.data() / "session-management" / "workspaces" / "w1.json"), before);
}

TEST_F(FolderCommandsTest, AutoSessionMarksUnderEveryKeyAndTheVirtualFolder) {
  json mark = {{"sessionPurpose", " commit-message "}, {"visibility", "system-auto"}, {"ownerFeature", "git"},
               {"createdBy", "system"}};
  ASSERT_EQ(program->call("record_auto_session_metadata", {{"workspaceId", "w1"}, {"sessionId", "t1"}, {"metadata", mark}})
                ->text(),
            "null");
  ASSERT_TRUE(program->call("record_auto_session_metadata",
                            {{"workspaceId", "w1"}, {"sessionId", "claude:abc"}, {"metadata", mark}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata().auto_session_by_session_id) {
    keys.push_back(key);
    EXPECT_EQ(value.session_purpose, "commit-message");
    EXPECT_FALSE(value.auto_archive);
  }
  // A bare id is taken as a Codex session and stored under three keys: t1, codex:t1 and
  // codex:w1:t1. An id that names its engine gets two: claude:abc and claude:w1:abc. The vectors
  // are compared by position, so the order of the keys counts as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"claude:abc", "claude:w1:abc", "codex:t1", "codex:w1:t1", "t1"}));

  // No folder was created here; the marks with system-auto visibility bring this entry into the
  // list. Its fixed id is the one the folder test sees refused as a parentId.
  EXPECT_EQ(program->call("list_workspace_session_folders", {{"workspaceId", "w1"}})->text(),
            R"({"workspaceId":"w1","folders":[)"
            R"({"id":"__system_auto__","workspaceId":"w1","name":"system-auto","createdAt":0,"updatedAt":0}]})");

  mark["ownerFeature"] = "a/b";
  EXPECT_EQ(call_error("record_auto_session_metadata", {{"workspaceId", "w1"}, {"sessionId", "t2"}, {"metadata", mark}}),
            "invalid ownerFeature");
  mark["visibility"] = "Hidden";
  EXPECT_FALSE(program->call("record_auto_session_metadata",
                             {{"workspaceId", "w1"}, {"sessionId", "t2"}, {"metadata", mark}}));
  // Still the five keys from t1 and claude:abc, so the refused marks for t2 stored nothing.
  EXPECT_EQ(metadata().auto_session_by_session_id.size(), 5u);
}

TEST_F(FolderCommandsTest, AnUnreadableMetadataFileEmptiesItsWorkspaceButChangesKeepFailing) {
  auto file = home.data() / "session-management" / "workspaces" / "w1.json";
  fs::create_directories(file.parent_path());
  // Valid JSON, but the folder has only an id, which is not enough for the metadata to be read.
  testing::write_file(file, R"({"folders": [{"id": "f"}]})");
  // Listing tolerates the unreadable file: it succeeds with no sessions and gives the cause in
  // partialSource. Creating a folder fails instead, and the bytes on disk stay as they were, so a
  // change does not replace contents that could not be read.
  auto page = call_ok("list_workspace_sessions", {{"workspaceId", "w1"}});
  EXPECT_TRUE(page["data"].empty());
  EXPECT_NE(page["partialSource"].get<std::string>().find("catalog-metadata-unavailable"), std::string::npos) << page;
  EXPECT_TRUE(call_error("create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", "n"}})
                  .starts_with("failed to parse " + file.string()));
  EXPECT_EQ(testing::read_file(file), R"({"folders": [{"id": "f"}]})");
}

TEST(FolderCommandsRemoteTest, FolderCommandsGoToTheDaemonAsGivenAndMarksStayLocal) {
  testing::TempHome home;
  json calls = json::array();
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      // Recorded before any answer is chosen, so calls that end in an error are in the list too.
      calls.push_back({{"method", method}, {"params", params}});
      if (method == "list_workspace_session_folders") return json{{"workspaceId", "w1"}, {"folders", json::array()}};
      // An answer without the expected folder, which makes the rename fail although the remote
      // call itself succeeded. The delete below is the opposite case: its {"ok":true} is dropped
      // and the caller gets null.
      if (method == "rename_workspace_session_folder") return json{{"unexpected", true}};
      if (method == "delete_workspace_session_folder") return json{{"ok", true}};
      return Err("daemon says no");
    };
    types::WorkspaceEntry entry;
    entry.id = "w1";
    entry.path = home.root().string();
    wiring.state->workspaces.with([&](storage::WorkspaceMap& map) { map["w1"] = entry; });
  });

  EXPECT_EQ(program.call("list_workspace_session_folders", {{"workspaceId", " w1"}})->text(),
            R"({"workspaceId":"w1","folders":[]})");
  EXPECT_EQ(program.call("create_workspace_session_folder", {{"workspaceId", "w1"}, {"name", " n "}}).error(),
            "daemon says no");
  EXPECT_FALSE(program.call("rename_workspace_session_folder",
                            {{"workspaceId", "w1"}, {"folderId", "f"}, {"name", "n"}}));
  EXPECT_EQ(program.call("move_workspace_session_folder", {{"workspaceId", "w1"}, {"folderId", "f"}}).error(),
            "daemon says no");
  EXPECT_EQ(program.call("delete_workspace_session_folder", {{"workspaceId", "w1"}, {"folderId", "f"}})->text(), "null");
  ASSERT_TRUE(program.call("record_auto_session_metadata",
                           {{"workspaceId", "w1"},
                            {"sessionId", "t1"},
                            {"metadata",
                             {{"sessionPurpose", "p"}, {"visibility", "hidden"}, {"ownerFeature", "o"},
                              {"createdBy", "user"}}}}));

  // Blanks go out untouched (" w1", " n "), unlike in the local commands, which trim them, and a
  // parentId that was not given is sent as null. The mark is absent from the list, as it was not
  // forwarded.
  EXPECT_EQ(testing::json_text(calls), testing::json_text(testing::json_of(R"([
    {"method":"list_workspace_session_folders","params":{"workspaceId":" w1"}},
    {"method":"create_workspace_session_folder","params":{"workspaceId":"w1","name":" n ","parentId":null}},
    {"method":"rename_workspace_session_folder","params":{"workspaceId":"w1","folderId":"f","name":"n"}},
    {"method":"move_workspace_session_folder","params":{"workspaceId":"w1","folderId":"f","parentId":null}},
    {"method":"delete_workspace_session_folder","params":{"workspaceId":"w1","folderId":"f"}}
  ])")));
  // The home began empty and the folder commands went to the remote side, so the file comes from
  // the mark.
  EXPECT_TRUE(fs::exists(home.data() / "session-management" / "workspaces" / "w1.json"));
}

}  // namespace
}  // namespace tolvex
