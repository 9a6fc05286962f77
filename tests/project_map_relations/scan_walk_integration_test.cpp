// The scan's file list beside ripgrep's on the same tree, inside a repository
// and on a copy outside git: the same ignore rules, less the built-in ignored
// folders, plus the file links that stay inside the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/process.h"
#include "project_map_relations/file_classification/file_classification.h"
#include "project_map_relations/scan.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::project_map_relations {
namespace {

namespace fs = std::filesystem;

std::set<std::string> rg_files(const fs::path& root) {
  auto env = env::snapshot();
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  auto out = process::run({.argv = {"rg", "--files", "--hidden", "-g", "!.git"}, .env = env, .cwd = root.string()},
                          testing::hang_deadline());
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  std::set<std::string> files;
  if (!out) return files;
  std::size_t start = 0;
  const std::string& text = out->stdout_text;
  while (start < text.size()) {
    auto eol = text.find('\n', start);
    std::string line = text.substr(start, eol - start);
    if (!file_classification::is_builtin_ignored_path(line)) files.insert(line);
    start = eol == std::string::npos ? text.size() : eol + 1;
  }
  return files;
}

void write_tree(const fs::path& root) {
  auto put = [&](const std::string& rel, const std::string& text) { testing::write_file(root / rel, text); };
  put(".gitignore", "*.log\ngen/\n");
  put("sub/.ignore", "local.ts\n!keep.log\n");
  for (const char* rel : {"a.ts", "a/x.ts", "a.log", "gen/g.ts", "sub/local.ts", "sub/keep.log", "sub/z.ts",
                          ".env", ".github/workflows/ci.yml", "node_modules/pkg/index.js", "dist/out.js",
                          "src/build/inner.ts", "excluded.ts", "global.swp", "parent_ignored.ts", "B.ts"})
    put(rel, "x\n");
  fs::create_symlink("a.ts", root / "link.ts");
  fs::create_symlink("/etc/hostname", root / "outside.ts");
}

std::vector<std::string> scanned(const fs::path& root) {
  auto walk = walk_scan_files(root, {.max_files = 1000, .include_ignored_hints = true});
  EXPECT_TRUE(walk) << (walk ? "" : walk.error());
  std::vector<std::string> out;
  if (walk)
    for (const auto& f : walk->files) out.push_back(f.path);
  return out;
}

TEST(ScanWalkPeers, SameFilesAsRipgrepInAndOutOfGit) {
  testing::TempHome home;
  home.write("config/git/ignore", "*.swp\n");
  testing::GitRepo repo;
  repo.write(".gitignore", "parent_ignored.ts\n");  // above the scan root
  repo.write(".git/info/exclude", "excluded.ts\n");
  const fs::path root = repo.path() / "ws";
  write_tree(root);

  auto in_git = scanned(root);
  std::set<std::string> expected = rg_files(root);
  EXPECT_TRUE(expected.contains(".github/workflows/ci.yml"));
  EXPECT_TRUE(expected.contains("sub/keep.log"));
  EXPECT_FALSE(expected.contains("excluded.ts"));
  EXPECT_FALSE(expected.contains("global.swp"));
  EXPECT_FALSE(expected.contains("parent_ignored.ts"));
  expected.insert("link.ts");
  EXPECT_EQ(std::set<std::string>(in_git.begin(), in_git.end()), expected);
  // Each folder's entries in byte order, a folder's files before the names
  // that sort after it.
  std::vector<fs::path> as_paths(in_git.begin(), in_git.end());
  EXPECT_TRUE(std::is_sorted(as_paths.begin(), as_paths.end())) << ::testing::PrintToString(in_git);

  testing::TempDir plain(testing::OutsideRepository{}, "tolvex-scan-plain");
  const fs::path copy = plain.path() / "ws";
  write_tree(copy);
  auto outside = scanned(copy);
  std::set<std::string> expected_outside = rg_files(copy);
  EXPECT_TRUE(expected_outside.contains("a.log"));  // no git: .gitignore does not apply
  expected_outside.insert("link.ts");
  EXPECT_EQ(std::set<std::string>(outside.begin(), outside.end()), expected_outside);
}

// The git facts a scan records come from the workspace folder's own
// repository only: a folder inside another checkout has no commit and no
// changed files of its own, while the checkout's top folder has both.
TEST(ScanGitFacts, AFolderInsideAnotherCheckoutTakesNothingFromIt) {
  testing::GitRepo repo;
  repo.write("inside/a.txt", "one\n");
  const std::string head = repo.commit_all("base");
  repo.write("inside/a.txt", "two\n");
  repo.write("inside/new.txt", "new\n");
  const GitMetadata inside = git_metadata(repo.path() / "inside");
  EXPECT_FALSE(inside.commit_hash) << *inside.commit_hash;
  EXPECT_FALSE(inside.common_root) << *inside.common_root;
  EXPECT_EQ(git_status_changed_paths(repo.path() / "inside"), std::vector<std::string>{});
  EXPECT_EQ(git_metadata(repo.path()).commit_hash, head);
  EXPECT_EQ(git_status_changed_paths(repo.path()), (std::vector<std::string>{"inside/a.txt", "inside/new.txt"}));
}

}  // namespace
}  // namespace tolvex::project_map_relations
