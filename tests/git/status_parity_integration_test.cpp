// The git panel's status and diffs against the git program itself: for each
// repository state, what `git status --porcelain=v2 -uall` lists is what the
// panel lists, with git's letters, and a conflicted file's diff is git's diff
// against HEAD.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::git {
namespace {

using nlohmann::json;
using testing::GitRepo;
using testing::json_of;

using Counts = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

// What the panel should list for one state, read from git's own answers.
struct GitView {
  std::map<std::string, std::string> staged;    // path -> letter
  std::map<std::string, std::string> unstaged;  // untracked as "A", unmerged as "U"
  Counts staged_counts;
  Counts unstaged_counts;  // an unmerged file's against HEAD, an untracked file's lines
  std::set<std::string> conflicted;
  std::set<std::string> diffed;  // files `git diff HEAD` shows, and the untracked ones
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The fields of a porcelain v2 line before its path, and the path (paths here
// hold no spaces).
std::pair<std::vector<std::string>, std::string> split_entry(const std::string& line, std::size_t fields) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields; ++i) {
    auto space = line.find(' ', at);
    parts.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return {parts, line.substr(at)};
}

// "added<TAB>deleted<TAB>path" lines of `git diff --numstat`.
Counts numstat(const GitRepo& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"diff", "--numstat", "--no-renames"});
  Counts out;
  for (const auto& line : lines_of(repo.must_git(args))) {
    auto tab = line.find('\t');
    auto second = line.find('\t', tab + 1);
    out[line.substr(second + 1)] = {std::stoll(line.substr(0, tab)), std::stoll(line.substr(tab + 1, second - tab - 1))};
  }
  return out;
}

GitView git_view(const GitRepo& repo) {
  GitView view;
  view.staged_counts = numstat(repo, {"--cached"});
  Counts worktree = numstat(repo, {});
  for (const auto& line : lines_of(repo.must_git({"status", "--porcelain=v2", "-uall"}))) {
    auto letter = [](char c) { return c == '.' ? std::string() : std::string(1, c); };
    switch (line[0]) {
      case '?': {
        auto path = line.substr(2);
        view.unstaged[path] = "A";
        view.diffed.insert(path);
        auto text = testing::read_file(repo.path() / path);
        view.unstaged_counts[path] = {std::count(text.begin(), text.end(), '\n'), 0};
        break;
      }
      case '1':
      case '2': {
        auto [fields, path] = split_entry(line, line[0] == '1' ? 8 : 9);
        // A staged rename is listed under its old path.
        if (auto tab = path.find('\t'); tab != std::string::npos) path = path.substr(tab + 1);
        if (auto x = letter(fields[1][0]); !x.empty()) view.staged[path] = x;
        if (auto y = letter(fields[1][1]); !y.empty()) {
          view.unstaged[path] = y;
          view.unstaged_counts[path] = worktree[path];
        }
        break;
      }
      case 'u': {
        auto [fields, path] = split_entry(line, 10);
        view.unstaged[path] = "U";
        view.conflicted.insert(path);
        view.unstaged_counts[path] = numstat(repo, {"HEAD", "--", path})[path];
        break;
      }
      default: ADD_FAILURE() << "unexpected status line: " << line;
    }
  }
  for (const auto& path : lines_of(repo.must_git({"diff", "HEAD", "--no-renames", "--name-only"})))
    view.diffed.insert(path);
  return view;
}

std::map<std::string, std::string> letters_of(const json& rows) {
  std::map<std::string, std::string> out;
  for (const auto& row : rows) out[row["path"].get<std::string>()] = row["status"].get<std::string>();
  return out;
}

Counts counts_of(const json& rows) {
  Counts out;
  for (const auto& row : rows)
    out[row["path"].get<std::string>()] = {row["additions"].get<std::int64_t>(), row["deletions"].get<std::int64_t>()};
  return out;
}

// Three small files on "main"; each state changes them its own way.
void base_files(const GitRepo& repo) {
  repo.write("a.txt", "one\ntwo\n");
  repo.write("b.txt", "bee\n");
  repo.write("c.txt", "sea\n");
}

// Both sides of a merge change what they share, each kind of conflict once.
void merge_conflicts(const GitRepo& repo) {
  repo.write("both.txt", "base\n");
  repo.write("theirs_gone.txt", "kept by us\n");
  repo.write("ours_gone.txt", "base\n");
  repo.write("calm.txt", "calm\n");
  repo.commit_all("base");
  repo.must_git({"checkout", "-q", "-b", "other"});
  repo.write("both.txt", "theirs\n");
  repo.write("added.txt", "added theirs\n");
  repo.write("ours_gone.txt", "changed by them\n");
  std::filesystem::remove(repo.path() / "theirs_gone.txt");
  repo.commit_all("theirs");
  repo.must_git({"checkout", "-q", "main"});
  repo.write("both.txt", "ours\n");
  repo.write("added.txt", "added ours\n");
  repo.write("theirs_gone.txt", "changed by us\n");
  std::filesystem::remove(repo.path() / "ours_gone.txt");
  repo.commit_all("ours");
  EXPECT_FALSE(repo.git({"merge", "-q", "other"}));  // stops on the conflicts
}

struct StateCase {
  std::string name;
  std::function<void(const GitRepo&)> make;
};

const std::vector<StateCase>& states() {
  static const std::vector<StateCase> cases = {
      {"nested re-include",
       [](const GitRepo& repo) {
         repo.write("sub/.gitignore", "*.tmp\n");
         repo.write("sub/deeper/.gitignore", "!keep.tmp\n");
         repo.write("sub/tracked.txt", "t\n");
         repo.commit_all("ignores");
         repo.write("sub/deeper/keep.tmp", "kept\nfile\n");
         repo.write("sub/deeper/drop.tmp", "dropped\n");
         repo.write("sub/top.tmp", "dropped\n");
       }},
      {"re-included folder",
       [](const GitRepo& repo) {
         repo.write(".gitignore", "*.d\n");
         repo.write("src/.gitignore", "!keep.d\n");
         repo.write("src/main.txt", "m\n");
         repo.commit_all("ignores");
         repo.write("src/keep.d/one.txt", "one\n");
         repo.write("src/keep.d/inner/two.txt", "two\n");
         repo.write("src/gone.d/three.txt", "three\n");
       }},
      {"file replaced by a folder",
       [](const GitRepo& repo) {
         repo.write("x", "1\n2\n3\n4\n5\n6\n");
         repo.commit_all("x");
         std::filesystem::remove(repo.path() / "x");
         repo.write("x/inner.txt", "1\n2\n3\n4\n5\n6\n7\n");
       }},
      {"ordinary changes",
       [](const GitRepo& repo) {
         base_files(repo);
         repo.commit_all("base");
         repo.write("a.txt", "one\nTWO\n");
         repo.must_git({"add", "a.txt"});
         repo.write("a.txt", "one\nTWO\nthree\n");
         repo.write("b.txt", "bee\nbuzz\n");
         std::filesystem::remove(repo.path() / "c.txt");
         repo.write("new/deep/file.txt", "n\n");
         repo.write("staged.txt", "s\n");
         repo.must_git({"add", "staged.txt"});
       }},
      {"staged rename and deletion",
       [](const GitRepo& repo) {
         base_files(repo);
         repo.commit_all("base");
         repo.must_git({"mv", "a.txt", "moved.txt"});
         repo.must_git({"rm", "-q", "b.txt"});
       }},
      {"rename left in the working tree",
       [](const GitRepo& repo) {
         base_files(repo);
         repo.commit_all("base");
         std::filesystem::rename(repo.path() / "a.txt", repo.path() / "renamed.txt");
       }},
      {"merge conflicts of every kind", merge_conflicts},
  };
  return cases;
}

TEST(GitStatusParity, PanelListsWhatGitLists) {
  testing::TempHome home;
  testing::ProgramDispatcher program(home);
  for (const auto& state : states()) {
    SCOPED_TRACE(state.name);
    GitRepo repo;
    state.make(repo);
    types::WorkspaceEntry entry;
    entry.id = entry.name = "w";
    entry.path = repo.path().string();
    program.state->workspaces.with([&](storage::WorkspaceMap& map) { map["w"] = entry; });
    auto call = [&](const std::string& command, json args = json::object()) {
      args["workspaceId"] = "w";
      auto answer = program.call(command, args);
      EXPECT_TRUE(answer) << command << ": " << answer.error();
      return answer ? json_of(answer->text()) : json();
    };
    GitView git = git_view(repo);

    json status = call("get_git_status");
    EXPECT_EQ(letters_of(status["stagedFiles"]), git.staged);
    EXPECT_EQ(letters_of(status["unstagedFiles"]), git.unstaged);
    std::map<std::string, std::string> combined = git.staged;
    for (const auto& [path, letter] : git.unstaged) combined[path] = letter;
    EXPECT_EQ(letters_of(status["files"]), combined);
    Counts staged_counts;
    for (const auto& [path, letter] : git.staged) staged_counts[path] = git.staged_counts[path];
    EXPECT_EQ(counts_of(status["stagedFiles"]), staged_counts);
    EXPECT_EQ(counts_of(status["unstagedFiles"]), git.unstaged_counts);

    std::map<std::string, std::string> diffs;
    for (const auto& record : call("get_git_diffs"))
      diffs[record["path"].get<std::string>()] = record["diff"].get<std::string>();
    std::set<std::string> diffed;
    for (const auto& [path, text] : diffs) diffed.insert(path);
    EXPECT_EQ(diffed, git.diffed);
    // A conflicted file shows git's diff against HEAD, its markers included
    // (the record's text ends without the last line break).
    for (const auto& path : git.conflicted) {
      auto expected = repo.must_git({"diff", "HEAD", "--", path});
      EXPECT_EQ(diffs.contains(path) ? diffs[path] : "(none)", expected.empty() ? "(none)" : expected) << path;
      // Opened whole, it is git's too: nothing where git shows nothing.
      EXPECT_EQ(call("get_git_file_full_diff", {{"path", path}}),
                json(repo.git({"diff", "HEAD", "--unified=999999", "--", path}).value_or("?")))
          << path;
    }
    // Every untracked file opens with its whole content: the header, then each
    // of its own lines added (a re-included file's patch once read freed bytes).
    for (const auto& [path, letter] : git.unstaged) {
      if (letter != "A" || git.staged.contains(path)) continue;
      auto full = call("get_git_file_full_diff", {{"path", path}});
      std::string text = full.is_string() ? full.get<std::string>() : "";
      EXPECT_TRUE(text.starts_with("diff --git a/" + path + " b/" + path + "\nnew file mode 100644\n"))
          << path << ": " << full;
      std::vector<std::string> added;
      for (const auto& line : lines_of(text))
        if (line.starts_with('+') && !line.starts_with("+++")) added.push_back(line.substr(1));
      EXPECT_EQ(added, lines_of(testing::read_file(repo.path() / path))) << path;
    }
  }
}

}  // namespace
}  // namespace tolvex::git
