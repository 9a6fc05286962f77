// Rehoming a moved workspace through the program's commands: a real Claude
// conversation follows the workspace to its new folder and resumes there,
// other files stay, a transcript whose name is taken is kept and reported,
// a registry that cannot be saved fails the command, and a move across file
// systems never leaves a partial file under the transcript's name.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/process.h"
#include "session_logs/paths.h"
#include "shared_sessions/rehome.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Rehomes a workspace through conversation_rehome_workspace and checks the transcripts, the
// registry in memory and workspaces.json afterwards. RehomeBed holds one workspace, "w", and its
// program starts only with open(), so a test can first create folders or let a real conversation
// write its transcript. folder_of() names the folder Claude keeps for a path, which tells a test
// where files must leave and arrive. The last two tests call the naming and moving functions
// directly, without a program.
struct RehomeBed {
  testing::TempHome home;
  fs::path projects = home.home() / ".claude" / "projects";
  std::optional<testing::ProgramDispatcher> program;

  void open(const fs::path& workspace_path) {
    // The entry is put into memory before the program takes commands, and no workspaces.json is
    // written here. The name "old" is there to be replaced by the new folder's name.
    program.emplace(home, [&](testing::ProgramDispatcher::Wiring& w) {
      w.state->workspaces.with([&](auto& map) {
        map["w"] = types::WorkspaceEntry{.id = "w", .name = "old", .path = workspace_path.string()};
      });
    });
  }
  Result<json> call(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    if (!answer) return std::unexpected(answer.error());
    return json_of(answer->text());
  }
  fs::path folder_of(const fs::path& path) const { return projects / session_logs::encode_claude_project_path(path.string()); }
  types::WorkspaceEntry entry() {
    return program->state->workspaces.with([](auto& map) { return map.at("w"); });
  }
};

TEST(ConversationRehome, RealConversationResumesInTheNewFolder) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  RehomeBed bed;
  testing::ModelService model;
  // Underscore, dot, a two-byte letter and a space, to see what each becomes in Claude's folder
  // name.
  auto old_path = bed.home.root() / "old" / "my_app.b7-\xC3\xA9 x";
  auto setup = testing::claude_setup(bed.home, model, claude, {.work = old_path});
  model.enqueue(testing::ModelReply::say({"Remembered."}));
  auto run = process::run({.argv = {setup.argv[0], "-p", "remember the word pineapple"}, .env = setup.env,
                           .cwd = old_path.string()},
                          testing::hang_deadline());
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stdout_text + run->stderr_text : run.error());
  auto old_folder = bed.folder_of(old_path);
  // Each of those characters turns into one dash: "my_app.b7-" gives "my-app-b7-", then the
  // two-byte letter and the space add a dash apiece. Counted by bytes there would be four dashes
  // before the "x", not three.
  EXPECT_TRUE(old_folder.filename().string().ends_with("-my-app-b7---x")) << old_folder;
  auto transcripts = testing::files_below(old_folder, ".jsonl");
  ASSERT_EQ(transcripts.size(), 1u);
  auto session = transcripts.front().stem().string();
  // Not a transcript, and the next file is one only by its ending, as it lies in a subfolder. Both
  // must stay behind.
  testing::write_file(old_folder / "notes.txt", "stays");
  testing::write_file(old_folder / "sub" / "inner.jsonl", "{}\n");

  bed.open(old_path);
  auto new_path = bed.home.root() / "moved" / "Project";
  fs::create_directories(new_path.parent_path());
  // The user's folder is moved outside the program; the command then only has to bring the
  // transcripts and the registry after it.
  fs::rename(old_path, new_path);
  EXPECT_EQ(*bed.call("conversation_workspace_path_missing", {{"workspaceId", "w"}}), true);
  // An unknown id is answered with false, not with an error.
  EXPECT_EQ(*bed.call("conversation_workspace_path_missing", {{"workspaceId", "nope"}}), false);

  // One fault at a time: here the workspace is known and the folder is missing, in the next call
  // the other way round.
  EXPECT_EQ(bed.call("conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", (new_path / "none").string()}}).error(),
            "Selected path is not a folder.");
  EXPECT_EQ(bed.call("conversation_rehome_workspace", {{"workspaceId", "nope"}, {"newPath", new_path.string()}}).error(),
            "Workspace not found.");
  auto done = bed.call("conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", new_path.string()}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, nullptr);

  EXPECT_TRUE(fs::exists(bed.folder_of(new_path) / (session + ".jsonl")));
  EXPECT_FALSE(fs::exists(old_folder / (session + ".jsonl")));
  EXPECT_TRUE(fs::exists(old_folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(old_folder / "sub" / "inner.jsonl"));
  EXPECT_EQ(bed.entry().path, new_path.string());
  EXPECT_EQ(bed.entry().name, "Project");
  // The new path must be in the file too, or the workspace would point at the old folder after a
  // restart.
  auto saved = json_of(testing::read_file(bed.home.data() / "workspaces.json"));
  EXPECT_NE(testing::json_text(saved).find(new_path.string()), std::string::npos) << testing::json_text(saved);
  EXPECT_EQ(*bed.call("conversation_workspace_path_missing", {{"workspaceId", "w"}}), false);
  // The same path again: nothing to do.
  EXPECT_EQ(*bed.call("conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", new_path.string()}}), nullptr);

  model.enqueue(testing::ModelReply::say({"Pineapple."}));
  // Run from the new folder with only the session id, so Claude can find the conversation only if
  // its transcript moved.
  auto resumed = process::run({.argv = {setup.argv[0], "-p", "--resume", session, "which word?"}, .env = setup.env,
                               .cwd = new_path.string()},
                              testing::hang_deadline());
  ASSERT_TRUE(resumed && resumed->status.success()) << (resumed ? resumed->stdout_text + resumed->stderr_text : resumed.error());
  auto requests = model.model_requests();
  ASSERT_FALSE(requests.empty());
  // The scripted answer proves nothing by itself. That the first prompt is sent again does, since
  // the second one does not contain it.
  EXPECT_NE(requests.back().http.body.find("remember the word pineapple"), std::string::npos);
}

TEST(ConversationRehome, TakenNamesAreKeptAndAnUnsavableRegistryFails) {
  RehomeBed bed;
  auto old_path = bed.home.root() / "a";
  auto new_path = bed.home.root() / "b";
  fs::create_directories(old_path);
  fs::create_directories(new_path);
  bed.open(old_path);
  // t1 can move; t2 meets a file of the same name in the new folder.
  testing::write_file(bed.folder_of(old_path) / "t1.jsonl", "one\n");
  testing::write_file(bed.folder_of(old_path) / "t2.jsonl", "two\n");
  // A trailing "/" is part of the path Claude's folder name is made from.
  const std::string new_arg = new_path.string() + "/";
  // Built from the path with the slash: leaving it off would name another folder, and the checks
  // below would look in the wrong place.
  const auto new_folder = bed.folder_of(new_arg);
  testing::write_file(new_folder / "t2.jsonl", "keep\n");

  auto moved = bed.call("conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", new_arg}});
  ASSERT_FALSE(moved);
  // The error lists only what stayed behind. t1 has moved all the same, so an error here does not
  // mean that nothing happened.
  EXPECT_EQ(moved.error(), "Some transcripts were not moved: t2.jsonl");
  EXPECT_EQ(testing::read_file(new_folder / "t2.jsonl"), "keep\n");
  EXPECT_EQ(testing::read_file(bed.folder_of(old_path) / "t2.jsonl"), "two\n");
  EXPECT_EQ(testing::read_file(new_folder / "t1.jsonl"), "one\n");
  // The registry points at the new folder all the same.
  EXPECT_EQ(bed.entry().path, new_arg);
  // The trailing slash belongs to the path but not to the name.
  EXPECT_EQ(bed.entry().name, "b");

  // workspaces.json that cannot be written: the command fails and the map
  // stays as the file has it.
  auto data = bed.home.data();
  // Root may write whatever the permission bits say, so it needs another obstacle: a folder with
  // something in it, which a file cannot replace.
  bool root = ::geteuid() == 0;
  if (root) {
    fs::remove(data / "workspaces.json");
    fs::create_directories(data / "workspaces.json" / "in-the-way");
  } else {
    // Without write permission on the folder no file can be created or renamed in it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto failed = bed.call("conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", old_path.string()}});
  // Given back before the assertions, because a failed one leaves the test at once and the
  // temporary home could then not be cleaned up.
  if (!root) fs::permissions(data, fs::perms::owner_all);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to save workspaces: ")) << failed.error();
  // The entry must not go back to the old path in memory while the file still has the new one.
  EXPECT_EQ(bed.entry().path, new_arg);
}

TEST(ConversationRehome, NameTable) {
  // The last part of the path, with any slashes or backslashes at the end dropped first. A path of
  // nothing but slashes has no such part and is returned whole.
  for (auto [path, name] : std::vector<std::pair<std::string, std::string>>{{"/Volumes/Work/Project", "Project"},
                                                                           {"/work/app/", "app"},
                                                                           {"C:\\src\\tool\\\\", "tool"},
                                                                           {"plain", "plain"},
                                                                           {"///", "///"}})
    EXPECT_EQ(rehomed_name(path), name) << path;
}

TEST(ConversationRehome, MoveAcrossFileSystemsNeverLeavesAPartialFile) {
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
  testing::TempDir here;
  // The process id keeps two runs at the same time out of each other's folder, as /dev/shm is
  // shared by the whole machine.
  fs::path there = fs::path("/dev/shm") / ("tolvex-rehome-" + std::to_string(::getpid()));
  fs::create_directories(there);
  struct stat a{}, b{};
  ::stat(here.path().c_str(), &a);
  ::stat(there.c_str(), &b);
  // A plain rename works within one file system, so on a single one the copying way would not be
  // tested.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(there);
    GTEST_SKIP() << "one file system";
  }
  std::string big(300 * 1024, 'z');
  testing::write_file(there / "s.jsonl", big);
  testing::write_file(there / "taken.jsonl", "new");
  testing::write_file(here / "taken.jsonl", "old");
  // The target is a folder, and the file keeps its name in it.
  EXPECT_TRUE(move_file_no_replace(there / "s.jsonl", here.path()));
  EXPECT_EQ(testing::read_file(here / "s.jsonl"), big);
  EXPECT_FALSE(fs::exists(there / "s.jsonl"));
  // With the name taken, the move is refused and both files stay as they were.
  EXPECT_FALSE(move_file_no_replace(there / "taken.jsonl", here.path()));
  EXPECT_EQ(testing::read_file(here / "taken.jsonl"), "old");
  EXPECT_TRUE(fs::exists(there / "taken.jsonl"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(here.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Exactly these two names: neither the finished move nor the refused one leaves a temporary file
  // in the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"s.jsonl", "taken.jsonl"}));
  fs::remove_all(there);
}

}  // namespace
}  // namespace tolvex::shared_sessions
