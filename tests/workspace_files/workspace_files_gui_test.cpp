/*
 * Checks that the file commands answer a real page in the form its scripts read, and that a change
 * made on disk comes back to the page as an event. Requests pass through value_of, which makes the
 * raw call and unwraps the reply. One repository carries the state from step to step, so the order
 * counts: the search looks for the text just saved, and the monitor later watches that same file.
 * For the events the page's script fills an array, which the test reads while it keeps the program
 * running.
 */
#include <gtest/gtest.h>

#include "desktop/program_fixture.h"
#include "platform/trash.h"
#include "state/app_state.h"
#include "support/git_repo.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

// A registered git workspace through the page's bridge: the tree, a folder
// expanded, a save, a search, an image, a trash and one change batch.
TEST(WorkspaceFilesPage, ServesTheFileTreeAndItsActions) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  GitRepo repo;
  repo.write(".gitignore", "*.log\n");
  repo.write("src/main.c", "int main(void) { return 0; }\n");
  repo.write("node_modules/pkg/index.js", "module.exports = 1;\n");
  // These few bytes are no whole image, and none is needed: the answer is checked for its type
  // prefix, not for a picture.
  repo.write("img/dot.png", "\x89PNG\r\n");
  repo.write("old.txt", "to the trash\n");
  repo.commit_all("base");
  f.program->state()->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.path().string()};
  });
  // Shows the whole reply when ok is not true. The value it returns is null for commands that only
  // act, such as the save and the trash.
  auto value_of = [&](const std::string& command, const nlohmann::json& args) {
    auto answer = json_of(f.raw_call(command, json_text(args)));
    EXPECT_EQ(answer["ok"], true) << command << ": " << json_text(answer);
    return answer["value"];
  };

  auto tree = value_of("list_workspace_files", {{"workspaceId", "ws"}});
  // node_modules/pkg/index.js was committed too, but the tree leaves it out; the next call reads
  // that folder when it is expanded.
  EXPECT_EQ(tree["files"], json_of(R"([".gitignore","img/dot.png","old.txt","src/main.c"])"));
  auto modules = value_of("list_workspace_directory_children", {{"workspaceId", "ws"}, {"path", "node_modules"}});
  EXPECT_EQ(modules["directories"], json_of(R"(["node_modules/pkg"])"));
  // Entry 0 is the folder asked for, so this is the kind of node_modules itself.
  EXPECT_EQ(modules["directory_entries"][0]["special_kind"], "dependency");

  EXPECT_TRUE(value_of("write_workspace_file",
                       {{"workspaceId", "ws"}, {"path", "src/main.c"}, {"content", "int main(void) { return 1; }\n"}})
                  .is_null());
  EXPECT_EQ(read_file(repo.path() / "src/main.c"), "int main(void) { return 1; }\n");
  // "return 1" is in the file only since the save above, so a hit shows that the search reads the
  // new content.
  auto found = value_of("search_workspace_text", {{"workspaceId", "ws"},
                                                   {"query", "return 1"},
                                                   {"caseSensitive", true},
                                                   {"wholeWord", false},
                                                   {"isRegex", false}});
  EXPECT_EQ(found["files"][0]["path"], "src/main.c");
  auto image = value_of("read_local_image_data_url", {{"workspaceId", "ws"}, {"path", (repo.path() / "img/dot.png").string()}});
  EXPECT_TRUE(image.get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_TRUE(value_of("trash_workspace_item", {{"workspaceId", "ws"}, {"path", "old.txt"}}).is_null());
  EXPECT_TRUE(std::filesystem::exists(platform::home_trash_dir() / "files/old.txt"));

  // The listener is in place before the monitor starts, or an early batch could pass unheard.
  ASSERT_TRUE(f.program->shell().run_script("main", R"(
    window.__changeBatches = [];
    window.__TOLVEX_IPC__.listen('detached-external-file-change-batch', function (p) { window.__changeBatches.push(p); });
    return 'ok';)"));
  auto status = value_of("configure_detached_external_change_monitor", {{"workspaceId", "ws"},
                                                                        {"workspacePath", repo.path().string()},
                                                                        {"activeFilePath", "src/main.c"},
                                                                        {"watcherEnabled", true}});
  EXPECT_EQ(status["mode"], "watcher");
  // An outside program saves the open file as editors do: a new file renamed
  // over the old one, one change.
  write_file(repo.path() / "main.c.saving", "int main(void) { return 2; }\n");
  // Both names lie in the repository, so the rename replaces the old file in one step.
  std::filesystem::rename(repo.path() / "main.c.saving", repo.path() / "src/main.c");
  std::string batches;
  ASSERT_TRUE(pump_until([&] {
    // "[]" means no batch yet and an empty text that the script gave no answer; both keep the wait
    // going.
    auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__changeBatches);");
    batches = text ? *text : "";
    return batches != "[]" && !batches.empty();
  }));
  auto parsed = json_of(batches);
  // The outer list holds batches and each batch its changes, hence the two indexes below.
  ASSERT_EQ(parsed.size(), 1u) << batches;
  EXPECT_EQ(parsed[0][0]["normalizedPath"], "src/main.c");
  // The new text is 28 characters and a newline.
  EXPECT_EQ(parsed[0][0]["size"], 29);
  value_of("clear_detached_external_change_monitor", {{"workspaceId", "ws"}});
}

}  // namespace
}  // namespace tolvex::testing
