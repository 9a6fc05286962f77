// The libgit2 reads against real repositories made by the test.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto.h"
#include "git/reads.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::git {
namespace {

using testing::GitRepo;
using testing::json_text;

std::string root_of(const GitRepo& repo) { return repo.path().string(); }

std::string status_text(const GitRepo& repo) {
  auto status = read_git_status(root_of(repo));
  EXPECT_TRUE(status) << status.error();
  return status ? types::to_answer_form(*status) : "";
}

TEST(GitStatusRead, ListsStagedUnstagedAndUntrackedWithCounts) {
  testing::TempHome home;
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.write("old.txt", "same content here\nline two\nline three\n");
  repo.commit_all("first");
  repo.write("a.txt", "one\nTWO\nthree\n");
  repo.must_git({"add", "a.txt"});
  repo.write("a.txt", "one\nTWO\nthree\nfour\n");  // staged, then edited again
  repo.write("new/dir/b.txt", "b\n");             // untracked folder
  // A staged rename is listed, and counted, under its old path.
  repo.must_git({"mv", "old.txt", "moved.txt"});
  EXPECT_EQ(status_text(repo),
            R"({"branchName":"main","files":[)"
            R"({"additions":3,"deletions":1,"path":"a.txt","status":"M"},)"
            R"({"additions":0,"deletions":3,"path":"old.txt","status":"R"},)"
            R"({"additions":1,"deletions":0,"path":"new/dir/b.txt","status":"A"}],)"
            R"("isGitRepository":true,"stagedFiles":[)"
            R"({"additions":2,"deletions":1,"path":"a.txt","status":"M"},)"
            R"({"additions":0,"deletions":3,"path":"old.txt","status":"R"}],)"
            R"("totalAdditions":4,"totalDeletions":4,"unstagedFiles":[)"
            R"({"additions":1,"deletions":0,"path":"a.txt","status":"M"},)"
            R"({"additions":1,"deletions":0,"path":"new/dir/b.txt","status":"A"}]})");
}

TEST(GitStatusRead, SkipsHeavyLargeAndSkipWorktreeFiles) {
  testing::TempHome home;
  GitRepo repo;
  repo.write("hidden.txt", "x\n");
  repo.commit_all("first");
  repo.must_git({"update-index", "--skip-worktree", "hidden.txt"});
  repo.write("hidden.txt", "changed\n");
  repo.write("package-lock.json", "{}\n");
  repo.write("exact.txt", std::string(262143, 'a') + "\n");    // 262144 bytes: counted
  repo.write("over.txt", std::string(262144, 'a') + "\n");     // 262145 bytes: not counted
  auto status = read_git_status(root_of(repo));
  ASSERT_TRUE(status) << status.error();
  std::map<std::string, std::int64_t> added;
  for (const auto& f : status->files) added[f.path] = f.additions;
  EXPECT_EQ(added, (std::map<std::string, std::int64_t>{{"exact.txt", 1}, {"over.txt", 0}, {"package-lock.json", 0}}));
}

TEST(GitStatusRead, CountsStopPast120Entries) {
  testing::TempHome home;
  for (int n : {120, 121}) {
    GitRepo repo;
    for (int i = 0; i < n; ++i) repo.write("f" + std::to_string(i) + ".txt", "x\n");
    auto status = read_git_status(root_of(repo));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->total_additions, n == 120 ? 120 : 0) << n;
  }
}

TEST(GitStatusRead, UnbornDetachedAndNoRepository) {
  testing::TempHome home;
  GitRepo unborn;
  unborn.write("a.txt", "a\n");
  unborn.must_git({"add", "a.txt"});
  // Before the first commit the branch is the one HEAD names, as git says.
  EXPECT_EQ(status_text(unborn),
            R"({"branchName":"main","files":[{"additions":1,"deletions":0,"path":"a.txt","status":"A"}],)"
            R"("isGitRepository":true,"stagedFiles":[{"additions":1,"deletions":0,"path":"a.txt","status":"A"}],)"
            R"("totalAdditions":1,"totalDeletions":0,"unstagedFiles":[]})");
  unborn.must_git({"symbolic-ref", "HEAD", "refs/heads/trunk"});
  EXPECT_EQ(read_git_status(root_of(unborn))->branch_name, "trunk");
  GitRepo detached;
  auto first = detached.commit_all("one");
  detached.commit_all("two");
  detached.must_git({"checkout", "-q", first});
  auto status = read_git_status(root_of(detached));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->branch_name, "HEAD");
  testing::TempDir plain;
  auto none = read_git_status(plain.path().string());
  ASSERT_TRUE(none);
  EXPECT_EQ(types::to_answer_form(*none), types::to_answer_form(empty_git_status_snapshot(false)));
}

TEST(GitWorkingTreeDiffs, BoundsCountSizeAndLines) {
  testing::TempHome home;
  GitRepo repo;
  repo.write("keep.txt", "k\n");
  repo.commit_all("first");
  for (int i = 0; i < 250; ++i) repo.write("many/f" + std::to_string(1000 + i) + ".txt", "x\n");
  auto diffs = read_working_tree_diffs(root_of(repo));
  ASSERT_TRUE(diffs) << diffs.error();
  EXPECT_EQ(diffs->size(), 200u);

  GitRepo sizes;
  sizes.commit_all("empty");
  sizes.write("at_limit.txt", std::string(1048575, 'a') + "\n");
  sizes.write("over_limit.txt", std::string(1048576, 'a') + "\n");
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += "l\n";
  sizes.write("long.txt", long_text);
  diffs = read_working_tree_diffs(root_of(sizes));
  ASSERT_TRUE(diffs) << diffs.error();
  std::map<std::string, std::string> by_path;
  for (const auto& d : *diffs) by_path[d.diff.path] = d.diff.diff;
  EXPECT_TRUE(by_path.contains("at_limit.txt"));
  EXPECT_FALSE(by_path.contains("over_limit.txt"));
  ASSERT_TRUE(by_path.contains("long.txt"));
  EXPECT_TRUE(by_path["long.txt"].ends_with(kDiffTruncatedMarker));
  EXPECT_EQ(truncate_diff_lines(by_path["long.txt"], 100000).line_count, 2500u + 2);
}

TEST(GitWorkingTreeDiffs, ImagesCarryBase64BySide) {
  testing::TempHome home;
  GitRepo repo;
  const std::string old_png = "\x89PNG old", new_png = "\x89PNG new";
  repo.write("mod.png", old_png);
  repo.write("gone.png", old_png);
  repo.commit_all("images");
  repo.write("mod.png", new_png);
  std::filesystem::remove(repo.path() / "gone.png");
  repo.write("added.PNG", new_png);
  auto diffs = read_working_tree_diffs(root_of(repo));
  ASSERT_TRUE(diffs) << diffs.error();
  std::map<std::string, std::string> answer;
  for (const auto& d : *diffs) answer[d.diff.path] = types::to_answer_form(d);
  auto b64 = [](const std::string& s) { return "\"" + crypto::base64_encode(s) + "\""; };
  EXPECT_EQ(answer["added.PNG"], R"({"path":"added.PNG","diff":"","isBinary":true,"isImage":true,"oldImageData":null,)"
                                 R"("newImageData":)" + b64(new_png) +
                                     R"(,"oldImageMime":"image/png","newImageMime":"image/png"})");
  EXPECT_EQ(answer["gone.png"], R"({"path":"gone.png","diff":"","isBinary":true,"isImage":true,"oldImageData":)" +
                                    b64(old_png) +
                                    R"(,"newImageData":null,"oldImageMime":"image/png","newImageMime":"image/png"})");
  EXPECT_EQ(answer["mod.png"], R"({"path":"mod.png","diff":"","isBinary":true,"isImage":true,"oldImageData":)" +
                                   b64(old_png) + R"(,"newImageData":)" + b64(new_png) +
                                   R"(,"oldImageMime":"image/png","newImageMime":"image/png"})");
}

TEST(GitWorkingTreeDiffs, ImageDataStopsAtTheAnswersBudget) {
  testing::TempHome home;
  GitRepo repo;
  repo.commit_all("empty");
  // Fourteen images of a million bytes: their Base64 passes 16 MiB at the
  // thirteenth, which comes without data and says so.
  for (int i = 0; i < 14; ++i) repo.write("img" + std::to_string(10 + i) + ".png", std::string(1000000, char('a' + i)));
  auto diffs = read_working_tree_diffs(root_of(repo));
  ASSERT_TRUE(diffs) << diffs.error();
  ASSERT_EQ(diffs->size(), 14u);
  std::size_t with_data = 0;
  for (const auto& d : *diffs) {
    if (d.diff.new_image_data) {
      ++with_data;
      EXPECT_EQ(d.image_data_omitted, std::nullopt);
    } else {
      EXPECT_EQ(d.image_data_omitted, true) << d.diff.path;
      EXPECT_TRUE(types::to_answer_form(d).ends_with(R"("newImageMime":"image/png","imageDataOmitted":true})"));
    }
  }
  EXPECT_EQ(with_data, 12u);
}

TEST(GitFullDiff, TrackedStagedUntrackedAndUnborn) {
  testing::TempHome home;
  GitRepo repo;
  std::string body;
  for (int i = 0; i < 20; ++i) body += "line " + std::to_string(i) + "\n";
  repo.write("t.txt", body);
  repo.write("s.txt", "s\n");
  repo.commit_all("first");
  repo.write("t.txt", body + "added\n");
  repo.write("s.txt", "s2\n");
  repo.must_git({"add", "s.txt"});
  repo.write("u.txt", "u1\nu2\n");
  auto tracked = read_file_full_diff(root_of(repo), "t.txt");
  ASSERT_TRUE(tracked) << tracked.error();
  EXPECT_NE(tracked->find(" line 0\n"), std::string::npos);  // the whole file is context
  EXPECT_NE(tracked->find("+added"), std::string::npos);
  auto staged = read_file_full_diff(root_of(repo), "s.txt");
  ASSERT_TRUE(staged);
  EXPECT_NE(staged->find("+s2"), std::string::npos);
  auto untracked = read_file_full_diff(root_of(repo), "u.txt");
  ASSERT_TRUE(untracked);
  EXPECT_NE(untracked->find("+u1\n+u2"), std::string::npos);
  auto unchanged = read_file_full_diff(root_of(repo), "missing.txt");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, "");

  GitRepo unborn;
  unborn.write("n.txt", "n\n");
  auto added = read_file_full_diff(root_of(unborn), "n.txt");
  ASSERT_TRUE(added) << added.error();
  EXPECT_NE(added->find("+n"), std::string::npos);
}

TEST(GitCommitReads, DiffAndDetailsOfRootMergeAndLimits) {
  testing::TempHome home;
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("pic.png", "img");
  auto root_commit = repo.commit_all("root");
  auto diff = read_commit_diff(root_of(repo), root_commit, std::nullopt, std::nullopt);
  ASSERT_TRUE(diff) << diff.error();
  ASSERT_EQ(diff->size(), 2u);
  for (const auto& d : *diff) EXPECT_EQ(d.status, "A");
  EXPECT_EQ((*diff)[1].path, "pic.png");
  EXPECT_EQ((*diff)[1].old_image_data, std::nullopt);
  EXPECT_EQ((*diff)[1].new_image_data, crypto::base64_encode("img"));

  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += std::to_string(i) + "\n";
  repo.write("big.txt", lines);
  repo.write("a.txt", "a\nb\n");
  std::filesystem::remove(repo.path() / "pic.png");
  auto second = repo.commit_all("second\n\nbody");
  struct LimitCase {
    std::optional<std::uint32_t> max;
    std::uint64_t kept;
  };
  for (const auto& c : std::vector<LimitCase>{{199, 200}, {200, 200}, {5000, 5000}, {std::nullopt, 10000}}) {
    auto details = read_commit_details(root_of(repo), " " + second + " ", c.max);
    ASSERT_TRUE(details) << details.error();
    ASSERT_EQ(details->files.size(), 3u);
    // Sorted added, modified, deleted.
    EXPECT_EQ(details->files[0].path, "big.txt");
    EXPECT_EQ(details->files[1].path, "a.txt");
    EXPECT_EQ(details->files[2].path, "pic.png");
    EXPECT_EQ(details->files[0].line_count, 5006u);  // six header lines plus 5000 added
    EXPECT_EQ(truncate_diff_lines(details->files[0].diff, 100000).line_count, std::min<std::uint64_t>(c.kept, 5006));
    EXPECT_EQ(details->files[0].truncated, c.kept < 5006);
    EXPECT_EQ(details->total_additions, 5001);
    EXPECT_EQ(details->summary, "second");
    EXPECT_EQ(details->parents, std::vector<std::string>{root_commit});
  }
  auto zero_context = read_commit_diff(root_of(repo), second, std::string(" a.txt "), 0);
  ASSERT_TRUE(zero_context);
  ASSERT_EQ(zero_context->size(), 1u);
  EXPECT_EQ((*zero_context)[0].diff.find("\n a\n"), std::string::npos);  // no context line
  // The diff takes the id as received: a space on either side, or anything
  // after its 40 digits, names no commit (the details trim spaces first).
  for (const auto& sha : {" " + second, second + " ", second + "0", second + "junk"})
    EXPECT_FALSE(read_commit_diff(root_of(repo), sha, std::nullopt, std::nullopt)) << "'" << sha << "'";
  for (const auto& sha : {second + "0", second + "junk"})
    EXPECT_FALSE(read_commit_details(root_of(repo), sha, std::nullopt)) << "'" << sha << "'";

  // A merge compares with its first parent only.
  repo.must_git({"checkout", "-q", "-b", "side", root_commit});
  repo.write("side.txt", "s\n");
  repo.commit_all("side");
  repo.must_git({"checkout", "-q", "main"});
  repo.must_git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
  auto merge = read_commit_details(root_of(repo), repo.must_git({"rev-parse", "HEAD"}), std::nullopt);
  ASSERT_TRUE(merge) << merge.error();
  EXPECT_EQ(merge->parents.size(), 2u);
  ASSERT_EQ(merge->files.size(), 1u);
  EXPECT_EQ(merge->files[0].path, "side.txt");
}

TEST(GitLogRead, AheadBehindWithLimitAndUnborn) {
  testing::TempHome home;
  GitRepo remote;
  remote.commit_all("base");
  GitRepo repo;
  repo.must_git({"remote", "add", "origin", root_of(remote)});
  repo.must_git({"fetch", "-q", "origin"});
  repo.must_git({"checkout", "-q", "-B", "main", "--track", "origin/main"});
  for (int i = 0; i < 3; ++i) remote.commit_all("theirs " + std::to_string(i));
  repo.must_git({"fetch", "-q", "origin"});
  repo.commit_all("mine 1");
  repo.commit_all("mine 2");
  auto log = read_git_log(root_of(repo), 1);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(log->total, 3u);
  EXPECT_EQ(log->entries.size(), 1u);
  EXPECT_EQ(log->entries[0].summary, "mine 2");
  EXPECT_EQ(log->ahead, 2u);
  EXPECT_EQ(log->behind, 3u);
  EXPECT_EQ(log->ahead_entries.size(), 1u);
  EXPECT_EQ(log->behind_entries.size(), 1u);
  EXPECT_EQ(log->upstream, "origin/main");
  ASSERT_TRUE(log->payload_budget);
  EXPECT_TRUE(log->payload_budget->partial);
  EXPECT_EQ(log->payload_budget->estimated_bytes,
            types::to_answer_form(std::span<const types::GitLogEntry>(log->entries)).size());

  GitRepo unborn;
  auto empty = read_git_log(root_of(unborn), std::nullopt);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(types::to_answer_form(*empty),
            R"({"total":0,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],"upstream":null,)"
            R"("payloadBudget":{"command":"get_git_log","surfaceId":"git-history-log","itemCount":0,)"
            R"("estimatedBytes":2,"partial":false,"truncated":false,"cacheState":"unsupported","evidenceClass":"proxy"}})");
}

// The count and the newest entries are kept between reads; every move of
// HEAD gives what git gives, a read of more entries than were kept walks
// again, and a read from what was kept answers as the walk did.
TEST(GitLogRead, KeptLogFollowsHeadThroughCommitResetAndSwitch) {
  testing::TempHome home;
  GitRepo repo;
  for (int i = 0; i < 3; ++i) repo.commit_all("c" + std::to_string(i));
  repo.must_git({"branch", "short", "HEAD~2"});
  const std::vector<std::vector<std::string>> moves = {
      {},
      {"commit", "-q", "--allow-empty", "-m", "new"},
      {"reset", "-q", "--hard", "HEAD~2"},
      {"checkout", "-q", "short"},
      {"checkout", "-q", "main"},
      {"commit", "-q", "--allow-empty", "--amend", "-m", "amended"},
  };
  for (const auto& move : moves) {
    if (!move.empty()) repo.must_git(move);
    std::string name = move.empty() ? "first read" : move[0] + " " + move.back();
    auto one = read_git_log(root_of(repo), 1);
    auto two = read_git_log(root_of(repo), 2);
    auto again = read_git_log(root_of(repo), 2);
    ASSERT_TRUE(one && two && again) << name;
    std::uint64_t total = std::stoull(repo.must_git({"rev-list", "--count", "HEAD"}));
    EXPECT_EQ(two->total, total) << name;
    ASSERT_EQ(two->entries.size(), std::min<std::uint64_t>(2, total)) << name;
    EXPECT_EQ(two->entries[0].summary, repo.must_git({"log", "-1", "--format=%s"})) << name;
    EXPECT_EQ(one->entries, std::vector(two->entries.begin(), two->entries.begin() + 1)) << name;
    EXPECT_EQ(types::to_answer_form(*again), types::to_answer_form(*two)) << name;
  }
}

TEST(GitHistoryRead, PagesFiltersLabelsAndExpires) {
  testing::TempHome home;
  GitRepo repo;
  for (int i = 0; i < 5; ++i) repo.commit_all("commit " + std::to_string(i));
  repo.must_git({"tag", "light"});
  repo.must_git({"tag", "-a", "annotated", "-m", "a", "HEAD~1"});
  repo.must_git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  auto first = read_commit_history(root_of(repo), {.limit = 2});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->total, 5u);
  EXPECT_TRUE(first->has_more);
  ASSERT_EQ(first->commits.size(), 2u);
  EXPECT_EQ(first->commits[0].refs, (std::vector<std::string>{"light", "main", "origin/main"}));
  EXPECT_TRUE(first->commits[1].refs.empty());  // only an annotated tag points here
  EXPECT_EQ(first->snapshot_id, repo.must_git({"rev-parse", "HEAD"}) + ":HEAD:::0:0");
  auto next = read_commit_history(root_of(repo), {.snapshot_id = first->snapshot_id, .offset = 4, .limit = 2});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->commits.size(), 1u);
  EXPECT_FALSE(next->has_more);
  auto filtered = read_commit_history(root_of(repo), {.query = " COMMIT 3 ", .author = "author test author@"});
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->total, 0u);  // name then e-mail: "test author author@..."
  filtered = read_commit_history(root_of(repo), {.query = " COMMIT 3 ", .author = "author author@"});
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->total, 1u);
  repo.commit_all("newer");
  auto expired = read_commit_history(root_of(repo), {.snapshot_id = first->snapshot_id});
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "History snapshot expired. Please refresh commits.");
  auto unknown = read_commit_history(root_of(repo), {.branch = "nope"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Branch or ref not found: nope");
  struct BranchCase {
    std::string branch;
    std::uint64_t total;
  };
  for (const auto& c : std::vector<BranchCase>{{"origin/main", 5}, {" HEAD~3 ", 3}, {"main", 6}, {"*", 6}}) {
    auto walked = read_commit_history(root_of(repo), {.branch = c.branch});
    ASSERT_TRUE(walked) << c.branch << ": " << walked.error();
    EXPECT_EQ(walked->total, c.total) << c.branch;
  }
  auto limits = read_commit_history(root_of(repo), {.branch = "ALL", .limit = 0});
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->limit, 1u);
  EXPECT_EQ(limits->total, 6u);
}

TEST(GitPushPreviewRead, BranchFormsAndLimits) {
  testing::TempHome home;
  GitRepo repo;
  repo.commit_all("base");
  repo.must_git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  for (int i = 0; i < 3; ++i) repo.commit_all("ahead " + std::to_string(i));
  for (const char* branch : {"refs/remotes/origin/main", "remotes/origin/main", "origin/main", "main"}) {
    auto preview = read_push_preview(root_of(repo), " origin ", branch, 3);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->target_ref, "refs/remotes/origin/main");
    EXPECT_TRUE(preview->target_found);
    EXPECT_EQ(preview->commits.size(), 3u);
    EXPECT_FALSE(preview->has_more);
  }
  auto cut = read_push_preview(root_of(repo), "origin", "main", 2);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->has_more);
  auto missing = read_push_preview(root_of(repo), "origin", "never-fetched", 0);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->target_found);
  EXPECT_EQ(missing->commits.size(), 1u);
  EXPECT_EQ(read_push_preview(root_of(repo), " ", "main", std::nullopt).error(), "Remote is required for push preview.");
  EXPECT_EQ(read_push_preview(root_of(repo), "origin", "origin/", std::nullopt).error(),
            "Target branch is required for push preview.");
  GitRepo unborn;
  EXPECT_EQ(read_push_preview(root_of(unborn), "origin", "main", std::nullopt).error(), "HEAD does not point to a commit.");
}

// A branch the remote does not have yet: what the push sends is what no
// branch of that remote holds, not the branch's whole history; another
// remote's branches do not count.
TEST(GitPushPreviewRead, NewBranchListsOnlyWhatTheRemoteLacks) {
  testing::TempHome home;
  GitRepo repo;
  repo.commit_all("base");
  repo.commit_all("on main");
  repo.must_git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.must_git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.must_git({"checkout", "-q", "-b", "feature"});
  auto summaries = [&](const std::string& remote) {
    auto preview = read_push_preview(root_of(repo), remote, "feature", std::nullopt);
    EXPECT_TRUE(preview) << preview.error();
    std::vector<std::string> out;
    if (!preview) return out;
    EXPECT_FALSE(preview->target_found);
    for (const auto& commit : preview->commits) out.push_back(commit.summary);
    return out;
  };
  EXPECT_EQ(summaries("origin"), std::vector<std::string>{}) << "at the remote's main";
  repo.commit_all("feature work");
  EXPECT_EQ(summaries("origin"), std::vector<std::string>{"feature work"}) << "one ahead of the remote's main";
  // Another remote holds none of it: every commit counts there.
  repo.must_git({"update-ref", "refs/remotes/originals/main", "HEAD~2"});
  EXPECT_EQ(summaries("upstream"), (std::vector<std::string>{"feature work", "on main", "base"}));
  EXPECT_EQ(summaries("originals"), (std::vector<std::string>{"feature work", "on main"}));
}

TEST(GitRefsAndRemote, ResolveAndRemoteUrl) {
  testing::TempHome home;
  GitRepo repo;
  auto first = repo.commit_all("one");
  auto second = repo.commit_all("two");
  repo.must_git({"tag", "-a", "v1", "-m", "v1", first});
  for (const auto& target : {std::string("HEAD~1"), first.substr(0, 8), std::string(" v1 ")}) {
    auto got = resolve_commit_ref(root_of(repo), target);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, first) << target;
  }
  EXPECT_EQ(resolve_commit_ref(root_of(repo), "main").value_or(""), second);
  EXPECT_EQ(resolve_commit_ref(root_of(repo), "HEAD^{tree}").error(), "Target does not resolve to a commit: HEAD^{tree}");
  EXPECT_EQ(resolve_commit_ref(root_of(repo), "nothing").error(), "Commit or ref not found: nothing");

  EXPECT_EQ(read_remote_url(root_of(repo)).value_or("x"), std::nullopt);
  repo.must_git({"remote", "add", "Origin", "https://user:tok@example.test/o.git"});
  EXPECT_EQ(read_remote_url(root_of(repo)).value_or(std::nullopt), "https://example.test/o.git");
  repo.must_git({"remote", "add", "origin", "ssh://git:pw@example.test/r.git"});
  EXPECT_EQ(read_remote_url(root_of(repo)).value_or(std::nullopt), "ssh://git@example.test/r.git");
  testing::TempDir plain;
  EXPECT_FALSE(read_remote_url(plain.path().string()));
}

TEST(GitCommitScopeDiff, SelectionTakesStagedFirst) {
  testing::TempHome home;
  GitRepo repo;
  repo.write("s.txt", "s\n");
  repo.write("u.txt", "u\n");
  repo.commit_all("base");
  repo.write("s.txt", "s staged\n");
  repo.must_git({"add", "s.txt"});
  repo.write("s.txt", "s staged then edited\n");
  repo.write("u.txt", "u edited\n");
  const auto root = root_of(repo);
  using Sel = std::optional<std::vector<std::string>>;
  EXPECT_EQ(collect_commit_scope_diff(root, Sel(std::vector<std::string>{})).value_or("x"), "");
  auto both = collect_commit_scope_diff(root, Sel({"\\u.txt", "s.txt/", "s.txt"}));
  ASSERT_TRUE(both) << both.error();
  auto staged_at = both->find("+s staged\n");
  auto unstaged_at = both->find("+u edited");
  EXPECT_NE(staged_at, std::string::npos);
  EXPECT_NE(unstaged_at, std::string::npos);
  EXPECT_LT(staged_at, unstaged_at);
  EXPECT_EQ(both->find("then edited"), std::string::npos);
  EXPECT_EQ(collect_commit_scope_diff(root, Sel({" u.txt"})).value_or("x"), "");
  EXPECT_EQ(collect_commit_scope_diff(root, std::nullopt).value_or(""), collect_workspace_diff(root).value_or("x"));
  EXPECT_EQ(collect_workspace_diff(root)->find("u edited"), std::string::npos);  // staged only
}

}  // namespace
}  // namespace tolvex::git
