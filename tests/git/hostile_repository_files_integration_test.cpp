// The files a git read opens besides the index, made what a cloned or
// unpacked repository may make them: a pipe (every blocking open of it waits
// for good), a link to /dev/zero (read without end), a sparse file of
// gigabytes. Every read answers, or says in words which file stops it; and a
// repository that is only unusual (an in-tree link to a small ignore file,
// core.excludesFile=/dev/null) keeps its reads.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/process.h"
#include "git/commit_graph.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git::hostile_files_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void add_workspace(testing::ProgramDispatcher& program, const std::string& id, const fs::path& path) {
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = path.string()};
  });
}

std::string outcome(testing::ProgramDispatcher& program, const std::string& command, json args) {
  args["workspaceId"] = "ws";
  auto answer = program.call(command, args);
  return answer ? "<ok> " + answer->text() : std::string(answer.error());
}

std::vector<std::string> subjects(const json& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry["summary"].get<std::string>());
  return out;
}

// A commit-graph that is a link to /dev/zero, a FIFO or a 3 GiB sparse file
// (its real content ahead of the holes) is left out: the log and the history
// walk the commits as without one and answer the same as with a sound file,
// which is read (through a link too).
TEST(HostileGitReads, ACommitGraphThatIsNoSoundFileIsLeftOutAndTheLogStillAnswers) {
  using Graph = testing::HostileRepo::CommitGraph;
  const std::pair<Graph, const char*> kinds[] = {{Graph::Sound, "sound"},
                                                 {Graph::LinkToSound, "link to a sound file"},
                                                 {Graph::LinkToZero, "link to /dev/zero"},
                                                 {Graph::Fifo, "fifo"},
                                                 {Graph::HugeSparse, "3 GiB sparse"}};
  const std::vector<std::string> newest_first{"fourth", "third", "second", "first \u202etxet"};
  for (auto [kind, what] : kinds) {
    SCOPED_TRACE(what);
    testing::TempHome home;
    testing::HostileRepo repo;
    repo.write_commit_graph(kind);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    auto log = program.call("get_git_log", {{"workspaceId", "ws"}, {"limit", 3}});
    ASSERT_TRUE(log) << log.error();
    auto answer = testing::json_of(log->text());
    EXPECT_EQ(answer["total"], 4) << log->text();
    EXPECT_EQ(subjects(answer["entries"]), std::vector<std::string>(newest_first.begin(), newest_first.begin() + 3));
    auto history = program.call("get_git_commit_history", {{"workspaceId", "ws"}});
    ASSERT_TRUE(history) << history.error();
    const json commits = testing::json_of(history->text())["commits"];
    ASSERT_EQ(commits.size(), 4u) << history->text();
    EXPECT_EQ(commits[0]["summary"], "fourth") << history->text();

    // The counting reader itself takes only a sound file.
    auto head = process::run({.argv = {"/usr/bin/git", "rev-parse", "HEAD"}, .cwd = repo.workspace().string()},
                             testing::hang_deadline());
    ASSERT_TRUE(head && head->status.success());
    RawOid start{};
    for (std::size_t i = 0; i < start.size(); ++i)
      start[i] = static_cast<unsigned char>(std::stoi(head->stdout_text.substr(2 * i, 2), nullptr, 16));
    auto reach = reach_by_commit_time(repo.workspace() / ".git", start, 2,
                                      [](const RawOid&) { return std::optional<OutsideCommit>(); });
    const bool sound = kind == Graph::Sound || kind == Graph::LinkToSound;
    ASSERT_EQ(reach.has_value(), sound);
    if (sound) {
      EXPECT_EQ(reach->count, 4u);
    }
  }
}

// Each file git or libgit2 opens while reading, a pipe, a link to /dev/zero
// or a sparse file of 3 GiB: the status, the diffs and the full diff say
// which file stops them, and no read of the panel waits on it or reads it
// without end: each answers or says the same.
TEST(HostileGitReads, EveryFileAReadOpensIsJudgedBeforeItIsOpened) {
  const std::pair<const char*, const char*> kinds[] = {
      {"config-fifo", "is not a regular file"},
      {"config-zero", "is not a regular file"},
      {"config-include-fifo", "is not a regular file"},
      {"packed-refs-fifo", "is not a regular file"},
      {"packed-refs-huge", "is 3221225472 bytes"},
      {"branch-ref-fifo", "is not a regular file"},
      {"alternates-fifo", "is not a regular file"},
      {"head-fifo", "is not a regular file"},
      {"shallow-fifo", "is not a regular file"},
      {"grafts-fifo", "is not a regular file"},
      {"gitmodules-fifo", "is not a regular file"},
      {"submodule-config-fifo", "is not a regular file"},
      {"submodule-index-fifo", "is not a regular file"},
      {"submodule-exclude-fifo", "is not a regular file"},
      {"submodule-attributes-fifo", "is not a regular file"},
      {"loose-object-fifo", "is not a regular file"},
  };
  for (auto [kind, problem] : kinds) {
    SCOPED_TRACE(kind);
    testing::TempHome home;
    testing::HostileRepo repo;
    const std::string shown = repo.plant_repository_file(kind);
    const std::string refusal = "This repository is not read while " + shown + " " + problem;
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    for (const char* command : {"get_git_status", "get_git_diffs"}) {
      EXPECT_TRUE(outcome(program, command, json::object()).starts_with(refusal))
          << command << ": " << outcome(program, command, json::object());
    }
    EXPECT_TRUE(outcome(program, "get_git_file_full_diff", {{"path", "README.md"}}).starts_with(refusal));
    auto reads = repo.git_reads();
    reads.emplace_back("get_git_log", "{}");
    reads.emplace_back("get_git_commit_history", "{}");
    reads.emplace_back("list_git_branches", "{}");
    reads.emplace_back("get_git_commit_diff", R"({"sha":"HEAD"})");
    for (const auto& [command, params] : reads) {
      const std::string said = outcome(program, command, testing::json_of(params));
      EXPECT_TRUE(said.starts_with("<ok> ") || said.starts_with(refusal)) << command << " " << params << ": " << said;
    }
    // The file is as it was planted.
    const fs::path planted = fs::path(shown).is_absolute() ? fs::path(shown) : repo.workspace() / shown;
    struct stat st{};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < (1 << 20));
  }
}

// A submodule's checkout opened as a workspace of its own, while a file of
// the repository its `.git` file names is a pipe: asking that repository
// whether it names the checkout back opens its config, so the pipe is judged
// first and every read says so instead of waiting on it.
TEST(HostileGitReads, ASubmoduleCheckoutIsJudgedBeforeItsRepositoryIsAskedAboutItsWorkTree) {
  for (const char* kind : {"submodule-config-fifo", "submodule-index-fifo"}) {
    SCOPED_TRACE(kind);
    testing::TempHome home;
    testing::HostileRepo repo;
    const std::string shown = repo.plant_repository_file(kind);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace() / "sub");
    // The index is the checkout's own, said in its own words.
    const std::string refusal =
        std::string_view(kind) == "submodule-index-fifo"
            ? "This repository's index is not a regular file"
            : "This repository is not read while " + (repo.workspace() / shown).lexically_normal().string() + " is";
    for (const char* command : {"get_git_status", "get_git_log", "list_git_branches"}) {
      const std::string said = outcome(program, command, json::object());
      EXPECT_TRUE(said.starts_with(refusal)) << command << ": " << said;
    }
  }
}

// Untracked folders libgit2 enters while it lists them, holding a pipe as
// their `.gitignore`: their `.git` is an empty folder, a pipe or a link to
// nothing, or they are repositories of their own; or the user's own excludes
// would ignore the folder, while the repository's core.excludesFile, which
// libgit2 reads instead, names another file. The status and the diffs name
// the pipe instead of waiting on it.
TEST(HostileGitReads, TheRuleFileCheckEntersWhatLibgit2Enters) {
  const char* kinds[] = {"nested-empty-git-fifo", "nested-fifo-git-fifo", "nested-dangling-git-fifo",
                         "nested-repo-fifo", "excluded-elsewhere-fifo"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    testing::TempHome home;
    // The user's own excludes ignore elsewhere/; the repository's config
    // names another file, which libgit2 reads instead.
    home.write("config/git/ignore", "elsewhere/\n");
    testing::HostileRepo repo;
    const std::string shown = repo.plant_rule_file(kind);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    const std::string refusal = "This repository is not read while " + shown + " is not a regular file: ";
    for (const char* command : {"get_git_status", "get_git_diffs"}) {
      const std::string said = outcome(program, command, json::object());
      EXPECT_TRUE(said.starts_with(refusal)) << command << ": " << said;
    }
  }
}

// An in-tree link to a small regular file as `.gitignore` or
// `.gitattributes` (shared rule files of a monorepo) and core.excludesFile
// set to /dev/null can neither hold nor grow a read: every read answers, and
// the status shows the change. The status names a linked rule file, whose
// rules it takes where git skips the link.
TEST(HostileGitReads, ARepositoryThatIsOnlyUnusualKeepsItsReads) {
  const std::pair<const char*, json> kinds[] = {{"gitignore-link-in-tree", json{".gitignore"}},
                                                {"gitattributes-link-in-tree", json{".gitattributes"}},
                                                {"excludes-dev-null", nullptr}};
  for (const auto& [kind, linked] : kinds) {
    SCOPED_TRACE(kind);
    testing::TempHome home;
    testing::HostileRepo repo;
    repo.plant_rule_file(kind);
    testing::ProgramDispatcher program(home);
    add_workspace(program, "ws", repo.workspace());
    for (const auto& [command, params] : repo.git_reads()) {
      const std::string said = outcome(program, command, testing::json_of(params));
      EXPECT_TRUE(said.starts_with("<ok> ")) << command << " " << params << ": " << said;
    }
    auto status = program.call("get_git_status", {{"workspaceId", "ws"}});
    ASSERT_TRUE(status) << status.error();
    const json snapshot = testing::json_of(status->text());
    std::vector<std::string> listed;
    for (const auto& file : snapshot["files"]) listed.push_back(file["path"]);
    EXPECT_NE(std::ranges::find(listed, "README.md"), listed.end()) << status->text();
    EXPECT_EQ(snapshot.contains("linkedRuleFiles") ? snapshot["linkedRuleFiles"] : json(nullptr), linked)
        << status->text();
    auto full = program.call("get_git_file_full_diff", {{"workspaceId", "ws"}, {"path", "README.md"}});
    ASSERT_TRUE(full) << full.error();
    EXPECT_NE(full->text().find("+changed"), std::string::npos) << full->text();
  }
}

// Carrying a worktree's changes over asks git whether the parent is clean;
// a pipe as the parent's `.gitignore` would hold that question (and a
// thread of the pool) for good. It is refused in words, as every read is.
TEST(HostileGitReads, ACarryOverChecksTheParentsRuleFilesFirst) {
  testing::TempHome home;
  testing::HostileRepo repo;
  const auto worktree = repo.workspace().parent_path() / "carry";
  auto added = process::run({.argv = {"/usr/bin/git", "worktree", "add", "-q", "-b", "carry", worktree.string()},
                             .cwd = repo.workspace().string()},
                            testing::hang_deadline());
  ASSERT_TRUE(added && added->status.success());
  testing::write_file(worktree / "README.md", "# hostile\ncarried\n");
  const std::string shown = repo.plant_rule_file("gitignore-fifo");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.workspace().string()};
    map["wt"] = types::WorkspaceEntry{.id = "wt", .name = "carry", .path = worktree.string(),
                                      .kind = types::WorkspaceKind::Worktree, .parent_id = "ws"};
  });
  auto refused = program.call("apply_worktree_changes", {{"workspaceId", "wt"}});
  ASSERT_FALSE(refused) << refused->text();
  EXPECT_TRUE(std::string(refused.error()).starts_with("This repository is not read while " + shown +
                                                       " is not a regular file: "))
      << refused.error();
}

}  // namespace
}  // namespace tolvex::git::hostile_files_test
