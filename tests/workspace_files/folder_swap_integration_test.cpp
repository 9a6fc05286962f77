// A local process exchanges a folder of the workspace with a link into
// `.git` and with one out of the workspace, over and over, while the page
// copies, pastes, renames, trashes, searches and lists in that folder. A check on the
// path alone would pass and then act through the link; every command must
// act on what it opened, so nothing of `.git` or beside the workspace is
// copied, written, moved, read or listed, however the race falls.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "core/fd.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/files.h"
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
  testing::write_file(ws / "real/moved.txt", kInside);
  testing::write_file(git / "file.txt", kGitMark);
  testing::write_file(git / "victim.txt", kGitMark);
  testing::write_file(git / "moved.txt", kGitMark);
  testing::write_file(repo.outside() / "file.txt", "needle " + repo.secret() + "\n");
  testing::write_file(repo.outside() / "victim.txt", repo.secret());
  testing::write_file(repo.outside() / "moved.txt", repo.secret());
  fs::create_symlink(".git", ws / "swap-git");
  fs::create_symlink(repo.outside(), ws / "swap-out");
  std::set<std::string> foreign = names_in(git);
  for (const auto& name : names_in(repo.outside())) foreign.insert(name);
  for (const auto& shared : {"file.txt", "victim.txt", "moved.txt"}) foreign.erase(shared);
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
      auto renamed =
          program.call("rename_workspace_item", {{"workspaceId", "ws"}, {"path", "real/moved.txt"}, {"newName", "renamed.txt"}});
      if (renamed) {
        ++served["rename"];
        if (testing::json_of(renamed->text())["path"] != "real/renamed.txt") fault("rename answered " + renamed->text());
        // Back by descriptor: only the folder's own file can be there.
        if (::renameat2(real.get(), "renamed.txt", real.get(), "moved.txt", RENAME_NOREPLACE) != 0)
          fault("rename answered ok, and the folder's own file was not renamed");
      }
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
  for (const char* command : {"copy", "paste", "rename", "trash", "search_found", "list_found"})
    EXPECT_GT(served[command], 0) << command;
}

// A copy or a paste whose checked path no longer opens the way it was
// checked (the folder became a link in between) says which path, as the
// request named it: the source and the target folder each. Every other
// answer is a copy made in the folder itself or one of the check's refusals.
TEST(FolderSwap, ACopyWhosePathNoLongerOpensAsCheckedNamesThatPath) {
  testing::HostileRepo repo;
  const fs::path ws = fs::canonical(repo.workspace());
  testing::write_file(ws / "real/file.txt", kInside);
  testing::write_file(ws / ".git/file.txt", kGitMark);
  testing::write_file(repo.outside() / "file.txt", repo.secret());
  fs::create_symlink(".git", ws / "swap-git");
  fs::create_symlink(repo.outside(), ws / "swap-out");
  core::UniqueFd real(::open((ws / "real").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  core::UniqueFd root(::open(ws.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(real && root);
  using Copy = std::function<Result<WorkspaceFileOperationResult>()>;
  struct Case {
    const char* what;
    Copy copy;
    // The text's start for a source, and for a target, that no longer opens.
    std::string source_text, target_text;
  };
  const Case cases[] = {
      {"duplicate real/file.txt", [&] { return duplicate_workspace_item_inner(ws, "real/file.txt"); },
       "Failed to resolve path real/file.txt: ", "Failed to resolve target directory real: "},
      {"paste README.md into real", [&] { return paste_workspace_item_inner(ws, "README.md", "real"); }, "",
       "Failed to resolve target directory real: "},
      {"paste real/file.txt into the root", [&] { return paste_workspace_item_inner(ws, "real/file.txt", ""); },
       "Failed to resolve path real/file.txt: ", ""},
  };
  const std::set<std::string> refusals{"Cannot access .git directory.", "Invalid file path", "Invalid target directory"};
  std::map<std::string, std::string> wanted;  // what + road -> the start the text must have
  for (const auto& c : cases) {
    if (!c.source_text.empty()) wanted[std::string(c.what) + ", source"] = c.source_text;
    if (!c.target_text.empty()) wanted[std::string(c.what) + ", target"] = c.target_text;
  }
  std::map<std::string, std::string> said;  // what + road -> the first text on that road
  std::vector<std::string> faults;
  {
    testing::FolderSwapLoop swapper(ws / "real", {ws / "swap-git", ws / "swap-out"});
    const auto deadline = testing::hang_deadline();
    while (said.size() < wanted.size() && !deadline.expired() && faults.size() < 20) {
      for (const auto& c : cases) {
        auto copied = c.copy();
        if (copied) {
          // Made where the check found the folder: removed there again, the
          // folder named by descriptor wherever it stands now.
          const bool in_real = copied->path.starts_with("real/");
          const std::string name = in_real ? copied->path.substr(5) : copied->path;
          if (::unlinkat(in_real ? real.get() : root.get(), name.c_str(), 0) != 0)
            faults.push_back(std::string(c.what) + " made " + copied->path);
          continue;
        }
        const std::string text = copied.error();
        if (refusals.contains(text)) continue;
        const char* road = text.starts_with("Failed to resolve path")               ? ", source"
                           : text.starts_with("Failed to resolve target directory") ? ", target"
                                                                                   : nullptr;
        if (!road || !wanted.contains(std::string(c.what) + road))
          faults.push_back(std::string(c.what) + ": " + text);
        else
          said.try_emplace(std::string(c.what) + road, text);
      }
    }
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(said.size(), wanted.size()) << "not every road was met before the hang bound";
  for (const auto& [road, start] : wanted) EXPECT_TRUE(said[road].starts_with(start)) << road << ": " << said[road];
  EXPECT_EQ(testing::read_file(ws / ".git/file.txt"), kGitMark);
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
