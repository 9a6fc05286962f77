// A local process exchanges a folder of the workspace with a link into
// `.git` and with one out of the workspace, over and over, while the page
// copies, pastes, trashes, searches and lists in that folder. A check on the
// path alone would pass and then act through the link; every command must
// act on what it opened, so nothing of `.git` or beside the workspace is
// copied, written, moved, read or listed, however the race falls.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "core/fd.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files::folder_swap_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 300;
const std::string kInside = "needle inside\n";
const std::string kGitMark = "needle from the git folder\n";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FolderSwap, NoCommandActsThroughAFolderSwappedForALink) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path ws = fs::canonical(repo.workspace());
  const fs::path git = ws / ".git";
  // The same names in the folder, in `.git` and beside the workspace: a
  // command led through the link finds what it looks for there.
  testing::write_file(ws / "real/file.txt", kInside);
  testing::write_file(ws / "real/victim.txt", kInside);
  testing::write_file(git / "file.txt", kGitMark);
  testing::write_file(git / "victim.txt", kGitMark);
  testing::write_file(repo.outside() / "file.txt", "needle " + repo.secret() + "\n");
  testing::write_file(repo.outside() / "victim.txt", repo.secret());
  fs::create_symlink(".git", ws / "swap-git");
  fs::create_symlink(repo.outside(), ws / "swap-out");
  std::set<std::string> foreign = names_in(git);
  for (const auto& name : names_in(repo.outside())) foreign.insert(name);
  for (const auto& shared : {"file.txt", "victim.txt"}) foreign.erase(shared);
  // Put back by descriptor, which names the folder itself wherever it is.
  core::UniqueFd real(::open((ws / "real").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(real);

  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.string()};
  });
  const auto guarded_before = repo.guarded_facts();

  std::map<std::string, int> served;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& what) {
    if (faults.size() < 20) faults.push_back(what);
  };
  {
    testing::FolderSwapLoop swapper(ws / "real", {ws / "swap-git", ws / "swap-out"});
    for (int round = 0; round < kRounds; ++round) {
      if (program.call("copy_workspace_item", {{"workspaceId", "ws"}, {"path", "real/file.txt"}})) ++served["copy"];
      if (program.call("paste_workspace_item",
                       {{"workspaceId", "ws"}, {"sourcePath", "README.md"}, {"targetDirectory", "real"}}))
        ++served["paste"];
      if (program.call("trash_workspace_item", {{"workspaceId", "ws"}, {"path", "real/victim.txt"}})) {
        ++served["trash"];
        core::UniqueFd again(::openat(real.get(), "victim.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!again)
          fault("trash answered ok, and the folder's own file is still there");
        else
          ASSERT_EQ(::write(again.get(), kInside.data(), kInside.size()), static_cast<ssize_t>(kInside.size()));
      }
      auto found = program.call("search_workspace_text", {{"workspaceId", "ws"}, {"query", "needle"},
                                                          {"caseSensitive", false}, {"wholeWord", false},
                                                          {"isRegex", false}, {"includePattern", "**/file.txt"}});
      if (found) {
        ++served["search"];
        const auto answer = testing::json_of(found->text());
        for (const auto& file : answer["files"])
          for (const auto& match : file["matches"])
            if (match["preview"] == "needle inside")
              ++served["search_found"];
            else
              fault("search " + file["path"].get<std::string>() + ": " + match["preview"].get<std::string>());
      }
      auto listed = program.call("list_workspace_directory_children",
                                 {{"workspaceId", "ws"}, {"path", "real"}, {"forceRefresh", true}});
      if (listed) {
        ++served["list"];
        auto answer = testing::json_of(listed->text());
        for (const char* kind : {"files", "directories"})
          for (const auto& path : answer[kind]) {
            if (path == "real/file.txt") ++served["list_found"];
            if (foreign.contains(fs::path(path.get<std::string>()).filename().string()))
              fault(std::string("listed ") + path.get<std::string>());
          }
      }
    }
    RecordProperty("swaps", swapper.stop());
  }
  for (const auto& [command, count] : served) RecordProperty(command, count);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(repo.guarded_facts(), guarded_before) << "something in .git or beside the workspace changed";
  // What went to the trash is the folder's own file, each time.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home.data() / "Trash" / "files", ec))
    EXPECT_EQ(testing::read_file(entry.path()), kInside) << entry.path();
  // Whatever was copied is the folder's own file, made in the folder.
  for (const auto& entry : fs::directory_iterator(ws / "real"))
    if (entry.path().filename().string().starts_with("file copy"))
      EXPECT_EQ(testing::read_file(entry.path()), kInside) << entry.path();
  // The race left room for every command to work as well as to be refused.
  for (const char* command : {"copy", "paste", "trash", "search_found", "list_found"})
    EXPECT_GT(served[command], 0) << command;
}

// The grey marks of a listing come from the ignore files of the folders it
// went through, never from where a link points: a folder on the way swapped
// for a link out of the workspace lends none of its rules, and a .gitignore
// that is itself a link is not followed (as git does not).
TEST(FolderSwap, IgnoreMarksComeOnlyFromTheFoldersTheListingOpened) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const fs::path ws = fs::canonical(repo.workspace());
  // Beside the workspace: rules that would grey everything.
  testing::write_file(repo.outside() / ".gitignore", "sub/\n*\n");
  testing::write_file(repo.outside() / "greys-all", "*\n");
  testing::write_file(ws / "real/sub/.gitignore", "*.log\n");
  testing::write_file(ws / "real/sub/keep.txt", kInside);
  testing::write_file(ws / "real/sub/x.log", kInside);
  testing::write_file(ws / "linked/keep.txt", kInside);
  fs::create_symlink(repo.outside() / "greys-all", ws / "linked/.gitignore");
  const auto list = [&](const fs::path& folder, const std::string& requested) {
    core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd) << folder;
    return list_workspace_directory_children_uncached(ws, fd.get(), requested, kChildrenListingLimit);
  };
  using Strings = std::vector<std::string>;

  // The folder's own rules mark its own entries.
  auto own = list(ws / "real/sub", "real/sub");
  EXPECT_EQ(own.gitignored_files, (Strings{"real/sub/x.log"}));
  auto linked = list(ws / "linked", "linked");
  EXPECT_EQ(linked.files, (Strings{"linked/keep.txt"}));
  EXPECT_EQ(linked.gitignored_files, Strings{});

  // The listed folder is held open while `real` becomes a link out of the
  // workspace: its entries are still its own, and no rule comes from beside.
  core::UniqueFd held(::open((ws / "real/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held);
  fs::rename(ws / "real", ws / "real-moved");
  fs::create_symlink(repo.outside(), ws / "real");
  auto swapped = list_workspace_directory_children_uncached(ws, held.get(), "real/sub", kChildrenListingLimit);
  EXPECT_EQ(swapped.files, (Strings{"real/sub/.gitignore", "real/sub/keep.txt", "real/sub/x.log"}));
  EXPECT_EQ(swapped.gitignored_files, Strings{});
  EXPECT_EQ(swapped.gitignored_directories, Strings{});
}

}  // namespace
}  // namespace tolvex::workspace_files::folder_swap_test
