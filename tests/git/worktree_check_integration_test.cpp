// The quick "working tree as the index recorded it" check that lets a clean
// status skip libgit2's walk, on real repositories whose index is settled
// (every file older than the index, so none is racily clean).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "git/reads.h"
#include "git/worktree_check.h"
#include "git_utils/handles.h"
#include "git_utils/repository.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::git {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;

struct Times {
  timespec at[2];
};
Times days_ago(int days) {
  timespec then{::time(nullptr) - days * 86400, 0};
  return {{then, then}};
}

// The repository's index, with the repository it belongs to kept open.
struct OpenIndex {
  git_utils::Repository repository;
  git_utils::Index index;
};
std::optional<OpenIndex> open_index(const GitRepo& repo) {
  auto repository = git_utils::open_repository_no_search(repo.path().string());
  EXPECT_TRUE(repository) << repository.error();
  if (!repository) return std::nullopt;
  git_index* index_raw = nullptr;
  EXPECT_EQ(git_repository_index(&index_raw, repository->get()), 0);
  if (!index_raw) return std::nullopt;
  return OpenIndex{std::move(*repository), git_utils::Index(index_raw)};
}

// Dates every file of the working tree (links themselves) a day back, then
// lets git record the new stat data in an index written now. Each call dates
// them a second further back: git sees no change in a file whose time moved
// by less than a second, and would keep its old ctime.
void settle(const GitRepo& repo) {
  static int calls = 0;
  auto day_ago = days_ago(1);
  int back = ++calls;
  for (auto& time : day_ago.at) time.tv_sec -= back;
  for (auto it = fs::recursive_directory_iterator(repo.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    ASSERT_EQ(utimensat(AT_FDCWD, it->path().c_str(), day_ago.at, AT_SYMLINK_NOFOLLOW), 0) << it->path();
  }
  // git compares file times to the second here, so an entry whose file changed
  // earlier in the same second (a rename just before) keeps its old ctime
  // through git's refresh; the quick check compares nanoseconds. Every entry
  // is recorded again through libgit2, which stats it anew: the working tree
  // is what the index records wherever this is called, so nothing is staged.
  auto open = open_index(repo);
  ASSERT_TRUE(open);
  git_index* index = open->index.get();
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < git_index_entrycount(index); ++i)
    if (const auto* entry = git_index_get_byindex(index, i); entry && git_index_entry_stage(entry) == 0)
      paths.emplace_back(entry->path);
  for (const auto& path : paths) ASSERT_EQ(git_index_add_bypath(index, path.c_str()), 0) << path;
  ASSERT_EQ(git_index_write(index), 0);
}

bool matches(const GitRepo& repo) {
  auto open = open_index(repo);
  return open && worktree_matches_index(repo.path().string(), open->index.get());
}

void make_tree(const GitRepo& repo) {
  repo.write("a.txt", "alpha\n");
  repo.write("src/b.txt", "beta\n");
  repo.write("src/deep/run.sh", "#!/bin/sh\n");
  fs::permissions(repo.path() / "src/deep/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("a.txt", repo.path() / "link");
  repo.commit_all("first");
  settle(repo);
}

// Dates the index file itself; now without times.
void date_index(const GitRepo& repo, const std::optional<Times>& times = std::nullopt) {
  ASSERT_EQ(utimensat(AT_FDCWD, (repo.path() / ".git/index").c_str(), times ? times->at : nullptr, 0), 0);
}

TEST(WorktreeCheck, MatchesOnlyWhatTheIndexRecorded) {
  testing::TempHome home;
  struct Case {
    const char* name;
    std::function<void(const GitRepo&)> change;
    bool matches;
  };
  const Case cases[] = {
      {"untouched", [](const GitRepo&) {}, true},
      {"edited", [](const GitRepo& r) { r.write("src/b.txt", "beta, longer\n"); }, false},
      {"deleted", [](const GitRepo& r) { fs::remove(r.path() / "src/deep/run.sh"); }, false},
      {"untracked file", [](const GitRepo& r) { r.write("src/deep/new.txt", "n\n"); }, false},
      {"empty folder", [](const GitRepo& r) { fs::create_directory(r.path() / "src/empty"); }, false},
      {"made executable",
       [](const GitRepo& r) { fs::permissions(r.path() / "a.txt", fs::perms::owner_exec, fs::perm_options::add); },
       false},
      {"link retargeted",
       [](const GitRepo& r) {
         fs::remove(r.path() / "link");
         fs::create_symlink("src/b.txt", r.path() / "link");
       },
       false},
      {"folder behind a link",
       [](const GitRepo& r) {
         fs::rename(r.path() / "src/deep", r.path() / "elsewhere");
         fs::create_directory_symlink("../elsewhere", r.path() / "src/deep");
       },
       false},
      // Entries recorded no earlier than the index was written: a change in
      // that moment could have kept the stat data, so it proves nothing.
      {"racily clean", [](const GitRepo& r) { date_index(r, days_ago(2)); }, false},
      {"skip-worktree entry", [](const GitRepo& r) { r.must_git({"update-index", "--skip-worktree", "a.txt"}); },
       false},
      {"staged and settled",
       [](const GitRepo& r) {
         r.write("src/b.txt", "beta, staged\n");
         r.must_git({"add", "src/b.txt"});
         settle(r);
       },
       true},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    make_tree(repo);
    c.change(repo);
    EXPECT_EQ(matches(repo), c.matches) << c.name;
  }
}

std::string answered_status(const GitRepo& repo) {
  auto status = read_git_status(repo.path().string());
  EXPECT_TRUE(status) << status.error();
  return status ? types::to_answer_form(*status) : "";
}

// With the tree matching, the status reads the staged side alone, or nothing
// when the index still records HEAD's tree; its answer is the one the whole
// walk gives. An index dated before its entries makes every entry racy, which
// sends the same tree through the whole walk.
TEST(WorktreeCheck, StatusOfAMatchingTreeIsTheWalksAnswer) {
  testing::TempHome home;
  const std::string clean = R"({"branchName":"main","files":[],"isGitRepository":true,"stagedFiles":[],)"
                            R"("totalAdditions":0,"totalDeletions":0,"unstagedFiles":[]})";
  struct Case {
    const char* name;
    std::function<void(const GitRepo&)> change;
    std::string status;
  };
  const Case cases[] = {
      {"committed", [](const GitRepo&) {}, clean},
      {"staged edit and rename",
       [](const GitRepo& r) {
         r.write("src/b.txt", "beta\nstaged\n");
         r.must_git({"mv", "a.txt", "moved.txt"});
         r.must_git({"add", "src/b.txt"});
       },
       R"({"branchName":"main","files":[)"
       R"({"additions":0,"deletions":1,"path":"a.txt","status":"R"},)"
       R"({"additions":1,"deletions":0,"path":"src/b.txt","status":"M"}],)"
       R"("isGitRepository":true,"stagedFiles":[)"
       R"({"additions":0,"deletions":1,"path":"a.txt","status":"R"},)"
       R"({"additions":1,"deletions":0,"path":"src/b.txt","status":"M"}],)"
       R"("totalAdditions":1,"totalDeletions":1,"unstagedFiles":[]})"},
      // The index records its tree whole, but that tree is no longer HEAD's.
      {"soft reset",
       [](const GitRepo& r) {
         r.write("src/b.txt", "beta\nsecond\n");
         r.commit_all("second");
         r.must_git({"reset", "-q", "--soft", "HEAD~1"});
       },
       R"({"branchName":"main","files":[{"additions":1,"deletions":0,"path":"src/b.txt","status":"M"}],)"
       R"("isGitRepository":true,"stagedFiles":[{"additions":1,"deletions":0,"path":"src/b.txt","status":"M"}],)"
       R"("totalAdditions":1,"totalDeletions":0,"unstagedFiles":[]})"},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    make_tree(repo);
    c.change(repo);
    settle(repo);
    date_index(repo, days_ago(2));
    ASSERT_FALSE(matches(repo)) << c.name;
    std::string walked = answered_status(repo);
    date_index(repo);
    ASSERT_TRUE(matches(repo)) << c.name;
    EXPECT_EQ(answered_status(repo), walked) << c.name;
    EXPECT_EQ(walked, c.status) << c.name;
  }
}

// Large enough to be checked in pieces on the blocking pool: a stray file in
// the last folder is still found.
TEST(WorktreeCheck, LargeTreeCheckedInPieces) {
  testing::TempHome home;
  GitRepo repo;
  for (int folder = 0; folder < 100; ++folder)
    for (int file = 0; file < 100; ++file)
      repo.write("d" + std::to_string(folder) + "/f" + std::to_string(file), std::to_string(file));
  repo.commit_all("many");
  settle(repo);
  EXPECT_TRUE(matches(repo));
  repo.write("d99/stray", "x");
  EXPECT_FALSE(matches(repo));
}

}  // namespace
}  // namespace tolvex::git
