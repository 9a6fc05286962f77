// The log's count and newest entries read from git's commit-graph file,
// against git's own count and against the walk of the same history without
// the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "core/file_io.h"
#include "git/commit_graph.h"
#include "git/reads.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::git {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;

std::string hex(const RawOid& oid) {
  std::string out;
  for (unsigned char byte : oid) out += fmt::format("{:02x}", byte);
  return out;
}

RawOid raw(std::string_view text) {
  RawOid out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<unsigned char>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// Commits written as objects, so that their parents (octopus merges too)
// and commit times are exactly what a case needs.
class History {
 public:
  explicit History(const GitRepo& repo) : repo_(repo) {
    tree_ = repo_.must_git({"hash-object", "-t", "tree", "-w", "/dev/null"});
  }
  std::string commit(const std::vector<std::string>& parents, std::int64_t time, const std::string& message) {
    std::string text = "tree " + tree_ + "\n";
    for (const auto& parent : parents) text += "parent " + parent + "\n";
    text += fmt::format("author A <a@example.test> {0} +0000\ncommitter C <c@example.test> {0} +0000\n\n{1}\n",
                        time, message);
    auto file = scratch_.write("commit-" + std::to_string(++written_), text);
    return repo_.must_git({"hash-object", "-t", "commit", "-w", file.string()});
  }
  void point_main_at(const std::string& commit) { repo_.must_git({"update-ref", "refs/heads/main", commit}); }

 private:
  const GitRepo& repo_;
  testing::TempDir scratch_;
  std::string tree_;
  int written_ = 0;
};

// What the commit's own object says, through git.
ReadOutsideCommit read_with_git(const GitRepo& repo) {
  return [&repo](const RawOid& oid) -> std::optional<OutsideCommit> {
    auto text = repo.git({"show", "-s", "--format=%ct %P", hex(oid)});
    if (!text) return std::nullopt;
    OutsideCommit commit;
    std::istringstream in(*text);
    in >> commit.time;
    for (std::string parent; in >> parent;) commit.parents.push_back(raw(parent));
    return commit;
  };
}

// The log of the repository beside the log of a copy without the graph
// file, which libgit2's walk answers.
void expect_log_as_walked(const GitRepo& repo, std::uint32_t limit, const std::string& name) {
  testing::TempDir copy_parent;
  fs::path copy = copy_parent.path() / "copy";
  fs::copy(repo.path(), copy, fs::copy_options::recursive);
  fs::remove(copy / ".git/objects/info/commit-graph");
  auto read = read_git_log(repo.path().string(), limit);
  auto walked = read_git_log(copy.string(), limit);
  ASSERT_TRUE(read && walked) << name;
  EXPECT_EQ(read->total, std::stoull(repo.must_git({"rev-list", "--count", "HEAD"}))) << name;
  EXPECT_EQ(types::to_answer_form(*read), types::to_answer_form(*walked)) << name;
}

// Merges, an octopus merge (the file's extra edges) and commits older than
// their parents; then commits made after the file was written, one of them a
// merge back into it; then a tie in commit time among the newest and a
// damaged file, which leave the answer to the walk.
TEST(GitLogCommitGraph, CountsAndOrdersAsTheWalkDoes) {
  testing::TempHome home;
  GitRepo repo;
  History history(repo);
  std::int64_t t = 1'700'000'000;
  std::string tip = history.commit({}, t, "root");
  tip = history.commit({tip}, t, "as old as the root");
  std::vector<std::string> side_tips;
  for (int i = 0; i < 12; ++i) {
    // Every third commit is dated before its parent.
    std::int64_t time = i % 3 == 2 ? t - 5000 - i : t + 100 * (i + 1);
    tip = history.commit({tip}, time, "main " + std::to_string(i));
    if (i % 4 == 0) side_tips.push_back(history.commit({tip}, time + 7, "side " + std::to_string(i)));
  }
  tip = history.commit({tip, side_tips[0]}, t + 5000, "merge");
  tip = history.commit({tip, side_tips[1], side_tips[2]}, t + 6000, "octopus");
  std::string graph_tip = tip;
  history.point_main_at(tip);
  repo.must_git({"commit-graph", "write", "--reachable"});
  const fs::path store = repo.path() / ".git";
  auto head = [&] { return raw(repo.must_git({"rev-parse", "HEAD"})); };
  auto no_outside = [](const RawOid&) -> std::optional<OutsideCommit> { return std::nullopt; };

  // All of the history is ordered when more are asked for than there are,
  // and the two oldest share their time.
  for (auto [newest, told] : {std::pair{1u, true}, {5u, true}, {40u, false}}) {
    auto reach = reach_by_commit_time(store, head(), newest, no_outside);
    ASSERT_EQ(reach.has_value(), told) << newest;
    if (!reach) continue;
    EXPECT_EQ(reach->count, std::stoull(repo.must_git({"rev-list", "--count", "HEAD"})));
    EXPECT_EQ(reach->newest.size(), newest);
    EXPECT_EQ(hex(reach->newest[0]), graph_tip);
  }
  expect_log_as_walked(repo, 5, "held by the file");

  tip = history.commit({tip}, t + 7000, "after the file");
  tip = history.commit({tip, side_tips[0]}, t + 6500, "merge after the file");
  history.point_main_at(tip);
  EXPECT_FALSE(reach_by_commit_time(store, head(), 5, no_outside));
  auto reach = reach_by_commit_time(store, head(), 10, read_with_git(repo));
  ASSERT_TRUE(reach);
  EXPECT_EQ(reach->count, std::stoull(repo.must_git({"rev-list", "--count", "HEAD"})));
  EXPECT_EQ(hex(reach->newest[0]), repo.must_git({"rev-parse", "HEAD~1"}));
  expect_log_as_walked(repo, 10, "newer than the file");

  tip = history.commit({graph_tip}, t + 6000, "same time as its parent");
  history.point_main_at(tip);
  EXPECT_FALSE(reach_by_commit_time(store, head(), 1, read_with_git(repo)));
  expect_log_as_walked(repo, 5, "tie");

  tip = history.commit({graph_tip}, t + 9000, "beside a damaged file");
  history.point_main_at(tip);
  auto file = store / "objects/info/commit-graph";
  auto bytes = core::read_file_bytes(file).value();
  fs::remove(file);
  repo.write(".git/objects/info/commit-graph", bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(reach_by_commit_time(store, head(), 5, read_with_git(repo)));
  expect_log_as_walked(repo, 5, "damaged");
}

}  // namespace
}  // namespace tolvex::git
