/*
 * Holds the text search against two references: the file list rg prints for the same tree, and the
 * exact JSON the program's command answers. The first test writes files under several ignore
 * files, filters rg's output down to an expected set and compares it with the paths the search
 * found. The second puts a workspace into the program's map and calls the command by name, so
 * argument reading, the time budget and the workspace lookup are covered as well.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/search.h"

namespace tolvex::workspace_files {
namespace {

// The search reaches the files rg lists outside a repository, less the
// dependency and build folders and .DS_Store.
TEST(WorkspaceSearchPeers, SearchesTheFilesRipgrepLists) {
  testing::TempHome home;
  testing::TempDir outer("tolvex-search");
  // This file lies above the folder that is searched, so rules inherited from a parent are covered
  // too: they drop ws/b.log.
  outer.write(".gitignore", "*.log\n");
  outer.write("ws/.ignore", "private/\n");
  // The deeper file wins over the one above it: sub/keep.log comes back although *.log is ignored,
  // and sub/gen.txt goes.
  outer.write("ws/sub/.gitignore", "gen.txt\n!keep.log\n");
  for (const char* rel : {"ws/a.txt", "ws/b.log", "ws/private/p.txt", "ws/sub/gen.txt", "ws/sub/keep.log",
                          "ws/sub/c.txt", "ws/.hidden", "ws/node_modules/m.txt", "ws/deep/target/t.txt",
                          "ws/deep/.DS_Store", "ws/deep/d.txt"})
    outer.write(rel, "needle");
  auto root = outer.path() / "ws";
  // --hidden brings in names such as .hidden. --no-require-git applies .gitignore files although
  // no repository is here; without it b.log would be listed.
  auto out = process::run({.argv = {"rg", "--files", "--hidden", "--no-require-git", "-g", "!.git"},
                           .env = env::snapshot(), .cwd = root.string()},
                          testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  std::set<std::string> expected;
  std::string_view text = out->stdout_text;
  while (!text.empty()) {
    // A last line without a newline gives npos: substr then takes the rest, and the view is
    // emptied so that the loop ends.
    auto eol = text.find('\n');
    std::string line(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // rg does not know the search's own folder rules, so they are applied here. Paths are relative
    // to root, where rg runs: node_modules/m.txt, deep/target/t.txt and deep/.DS_Store drop out.
    if (line.empty() || line.starts_with("node_modules/") || line.find("target/") != std::string::npos ||
        line.ends_with(".DS_Store"))
      continue;
    expected.insert(line);
  }
  auto found = search_workspace_text_inner(root, "needle", {});
  ASSERT_TRUE(found) << found.error();
  std::set<std::string> actual;
  for (const auto& f : found->files) actual.insert(f.path);
  actual.insert(".ignore");  // holds no needle, as rg lists it
  actual.insert("sub/.gitignore");
  EXPECT_EQ(actual, expected);
}

TEST(WorkspaceSearchCommand, SearchesThroughTheProgram) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  ws.write("a.txt", "one needle");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });
  auto answer = program.call("search_workspace_text", {{"workspaceId", "ws"},
                                                        {"query", "needle"},
                                                        {"caseSensitive", false},
                                                        {"wholeWord", true},
                                                        {"isRegex", false},
                                                        {"includePattern", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  // Columns count from 1 and the end is one past the match: after the four characters of "one ",
  // needle runs from 5 to 11.
  EXPECT_EQ(answer->text(),
            R"({"files":[{"path":"a.txt","match_count":1,"matches":[{"line":1,"column":5,"end_column":11,)"
            R"("preview":"one needle"}]}],"file_count":1,"match_count":1,"limit_hit":false})");
  // Past its time budget a search ends as at the match cap.
  {
    // With no time at all the answer is empty, and limit_hit alone tells it from a search that
    // found nothing.
    core::ScopedTimeoutOverride no_time("workspace_files.search_budget", std::chrono::milliseconds(0));
    auto late = program.call("search_workspace_text", {{"workspaceId", "ws"},
                                                        {"query", "needle"},
                                                        {"caseSensitive", false},
                                                        {"wholeWord", false},
                                                        {"isRegex", false}});
    ASSERT_TRUE(late) << late.error();
    EXPECT_EQ(late->text(), R"({"files":[],"file_count":0,"match_count":0,"limit_hit":true})");
  }
  // The query is empty too, yet the error is about the workspace: the lookup comes before the
  // query is checked.
  auto unknown = program.call("search_workspace_text", {{"workspaceId", "nope"},
                                                         {"query", ""},
                                                         {"caseSensitive", false},
                                                         {"wholeWord", false},
                                                         {"isRegex", false}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found");
}

}  // namespace
}  // namespace tolvex::workspace_files
